\ The classic sieve: 8,190 byte flags, repeated 1,000 times; 1899 primes.
8190 constant size
create flags size allot
: sieve ( -- count )
  flags size 1 fill
  0 size 0 do
    flags i + c@ if
      i dup + 3 + dup i +
      begin dup size < while 0 over flags + c! over + repeat
      drop drop 1+
    then
  loop ;
: primes 0 1000 0 do drop sieve loop . cr ;
primes
