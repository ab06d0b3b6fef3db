| The classic sieve: 8,190 byte flags, repeated 1,000 times; 1899 primes.
8190 constant size
variable flags size allot
| ( prime k -- prime )  Clears every prime-th flag from k on; the call to
| itself before ;; is a jump, so this is a loop.
: strike dup size <if 0 over flags + c! over + strike ;; then drop ;
| ( -- count )  One pass: the count and the index i lie under the loop count.
: sieve flags size 1 fill 0 0 size repeat >r
  dup flags + c@ 0 <>if dup dup + 3 + 2dup + strike drop swap 1+ swap then
  1+ r> until drop ;
: primes 0 1000 repeat swap drop sieve swap until . cr ;
primes
