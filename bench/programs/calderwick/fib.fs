| Recursive Fibonacci of 30.
: fib dup 2 <if ;; then dup 1- fib swap 1- 1- fib + ;
30 fib . cr
