| 200,000 numbers printed, counting down from 200000 to 1: 1,288,895 bytes.
: t 200000 repeat dup . until ; t
