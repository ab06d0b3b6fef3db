| Bubble sort: 1,000 cells of pseudo-random numbers, filled afresh and
| sorted 20 times; prints a checksum of the sorted cells.
1000 constant size
variable data size cells allot
| ( -- )  The cells from the first up, each the next number of the sequence.
: random-fill 1 size repeat >r 75 * 74 + 65537 mod dup size r - cells data + ! r> until drop ;
| ( addr -- )  Swaps the cell at addr and the next when they are out of order.
: order-pair dup @ over cell+ @ 2dup >if rot tuck ! cell+ ! ;; then 2drop drop ;
| ( i -- )  One pass over the first i + 1 cells.
: pass data swap repeat >r dup order-pair cell+ r> until drop ;
: bubble size 1- repeat dup pass until ;
| ( -- n )  The sorted cells from the first up, folded into one number.
: checksum 0 size repeat >r 31 * size r - cells data + @ + 65521 mod r> until ;
: sorts 20 repeat random-fill bubble until checksum . cr ;
sorts
