| Definitions, loops and conditionals.  Run with:  calderwick < loops.fs
|
| `repeat ... until` counts down the number on top of the stack: the body
| runs once for each count from n down to 1 and must leave the stack as it
| found it.  A body that needs the items below moves the count aside with
| `>r`, reads it with `r` and brings it back with `r>`.  A count of 0 runs
| the body 2^32 times: test for it first.

: stars ( n -- ) repeat 42 emit until ;
." stars:      " 5 stars cr

: countdown ( n -- ) repeat dup . until ;
." countdown:  " 5 countdown cr

| The sum 1 + 2 + ... + n: the count is parked on the return stack.
: sum ( n -- total ) 0 swap repeat >r r + r> until ;
." sum 1..100: " 100 sum . cr

| Conditionals compare the two top items and take both: <if runs its body
| when a < b, then closes it.  There is no else: a path ends early with ;;
: sign ( n -- ) dup 0 <if ." negative" drop ;; then
                    0 =if ." zero" ;; then ." positive" ;
." signs:      " -5 sign space 0 sign space 7 sign cr

: max ( a b -- m ) 2dup <if swap then drop ;
." max:        " 3 9 max . 9 3 max . cr

| Recursion: a word finds itself by name while it is being defined.
: fib ( n -- f ) dup 2 <if ;; then dup 1 - fib swap 2 - fib + ;
: fibs ( n -- ) dup repeat 2dup - fib . until drop ;
." fib 0..15:  " 16 fibs cr

| `0;` leaves the calling word when the top is 0: an exit from an
| endless loop made with repeat ... again.
: digits ( n -- ) repeat dup 10 mod '0 + emit 10 / 0; again ;
." reversed:   " 12345 digits cr

| Variables and constants, and a defining word of our own: create makes
| the header, does> gives the words it makes their behaviour.
variable hits  3 constant three  three hits !
." variables:  " hits @ . three . cr
: array ( n -- ) create cells allot does> swap cells + ;
10 array squares
: fill-squares ( -- ) 10 repeat dup dup * over 1- squares ! until ;
: .squares ( -- ) 10 repeat 10 over - squares @ . until ;
." squares:    " fill-squares .squares cr
