| Numbers and bases.  Run with:  calderwick < numbers.fs
|
| A number is read in the current base; a prefix picks another base for
| one number: $ hexadecimal, % binary, & octal, ' a character.  `.` prints
| in the current base, signed, followed by a blank.

." prefixes:    " $ff . %1010 . &17 . 'A . -$10 . cr
." arithmetic:  " 7 3 + . 7 3 - . 7 3 * . -7 2 / . -7 2 mod . cr
." 17 /mod 5:  " 17 5 /mod swap . . cr
." wrap-around: " 2147483647 1 + . 65536 65536 * . cr
." shifts:      " 1 10 << . 1024 3 >> . -1 1 >> . cr
." bitwise:     " 12 10 and . 12 10 or . 12 10 xor . 5 not . cr

| The base is a variable: `hex` and friends store into it.
." 255 in hex:  " 255 hex . decimal cr
." 255 in bin:  " 255 binary . decimal cr
." 255 in oct:  " 255 octal . decimal cr
." 1295 in 36:  " 1295 36 base ! . decimal cr
." negative:    " -255 hex . decimal cr

| Read in one base, print in another: a small converter.
: .hex ( n -- ) hex . decimal ;
: .bin ( n -- ) binary . decimal ;
." 2026 is      $" 2026 .hex ." and %" 2026 .bin cr
