\ Bubble sort: 1,000 cells of pseudo-random numbers, filled afresh and
\ sorted 20 times; prints a checksum of the sorted cells.
1000 constant size
create data size cells allot
: random-fill ( -- ) 1 size 0 do 75 * 74 + 65537 mod dup data i cells + ! loop drop ;
: order-pair ( addr -- ) dup @ over cell+ @ 2dup > if rot tuck ! cell+ ! else 2drop drop then ;
: bubble ( -- ) 1 size 1- do i 0 do data i cells + order-pair loop -1 +loop ;
: checksum ( -- n ) 0 size 0 do 31 * data i cells + @ + 65521 mod loop ;
: sorts 20 0 do random-fill bubble loop checksum . cr ;
sorts
