\ 10,000,000 passes, each calling a small word.
: step 1+ ;
: calls 7 10000000 0 do step loop ;
calls . cr
