| 10,000,000 passes, each calling a small word.  The sum lies under the
| count, which the body parks on the return stack.
: step 1+ ;
: calls 0 10000000 repeat >r step r> until ;
calls . cr
