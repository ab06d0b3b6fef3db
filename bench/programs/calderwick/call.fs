| 10,000,000 passes, each calling a small word on a sum that starts at 7;
| the body parks the count on the return stack.  Prints 10000007.
: step 1+ ;
: calls 7 10000000 repeat >r step r> until ;
calls . cr
