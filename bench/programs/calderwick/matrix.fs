| Matrix multiply: two 100 x 100 matrices of cells, multiplied 10 times;
| prints the sum of the product's cells.
100 constant n
variable a n n * cells allot
variable b n n * cells allot
variable c n n * cells allot
| ( -- )  Cell i,j of a is (i + j) mod 10, of b (i * j) mod 10; the count
| runs over every cell, its index split by /mod into row and column.
: init n n * repeat >r r 1- n /mod 2dup + 10 mod r 1- cells a + ! * 10 mod r 1- cells b + ! r> until ;
| ( arow bcol -- sum )  A row of a times a column of b: the row steps a
| cell, the column a row.
: dot 0 n repeat >r >r 2dup @ swap @ * r> + >r swap cell+ swap n cells + r> r> until nip nip ;
| ( i -- i )  Row i of c; the columns count down.
: row n repeat >r dup n * cells a + r 1- cells b + dot over n * r 1- + cells c + ! r> until ;
: mul n repeat dup 1- row drop until ;
: total 0 n n * repeat >r r 1- cells c + @ + r> until ;
: matrix init 10 repeat mul until total . cr ;
matrix
