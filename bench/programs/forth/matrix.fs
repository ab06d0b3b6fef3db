\ Matrix multiply: two 100 x 100 matrices of cells, multiplied 10 times;
\ prints the sum of the product's cells.
100 constant n
create a n n * cells allot
create b n n * cells allot
create c n n * cells allot
: a[] ( i j -- addr ) swap n * + cells a + ;
: b[] ( i j -- addr ) swap n * + cells b + ;
: c[] ( i j -- addr ) swap n * + cells c + ;
: init ( -- )
  n 0 do n 0 do
    j i + 10 mod j i a[] !
    j i * 10 mod j i b[] !
  loop loop ;
: dot ( i j -- n ) 0 n 0 do 2 pick i a[] @ i 3 pick b[] @ * + loop nip nip ;
: mul ( -- ) n 0 do n 0 do j i dot j i c[] ! loop loop ;
: total ( -- n ) 0 n 0 do n 0 do j i c[] @ + loop loop ;
: matrix init 10 0 do mul loop total . cr ;
matrix
