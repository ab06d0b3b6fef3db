| Recursive Fibonacci of 30, written as the peers write it: n-2 as `2 -`.
: fib dup 2 <if ;; then dup 1- fib swap 2 - fib + ;
30 fib . cr
