| Raw machine code.  Run with:  calderwick < machine-code.fs
|
| Between [ and ] the interpreter runs: numbers are pushed and `1,` `2,`
| `3,` lay their lowest 1, 2 or 3 bytes at here, lowest first.  `;` after
| raw bytes lays a return (C3).  The register model: the top of the stack
| is in EAX, ESI points at the second item, the stack grows down in 4-byte
| cells; EBX, ECX, EDX and EDI are free to use; leave EBP and the
| direction flag alone.

: 2* ( n -- 2n ) [ $e0d1 2, ] ;                      | shl eax, 1
: bswap ( x -- y ) [ $c80f 2, ] ;                    | bswap eax
: abs ( n -- u ) [ $99 1, $d031 2, $d029 2, ] ;      | cdq; xor eax, edx; sub eax, edx
: +! ( n addr -- ) [ $c289 2, $01ad 2, $ad02 2, ] ;  | mov edx, eax; lodsd; add [edx], eax; lodsd

." 2*:      " 21 2* . cr
." bswap:   " $11223344 bswap hex . decimal cr
." abs:     " -42 abs . 42 abs . cr
variable total  5 total +!  37 total +!
." +!:      " total @ . cr

| ' gives a word's execution token, the address of its code; the bytes
| just laid can be read back.
: .bytes ( addr n -- ) hex repeat over c@ . >r 1+ r> until drop decimal ;
." abs is:  " ' abs 6 .bytes cr

| A word made of calls ends in a jump to its last word (E9), not a call.
: 4* 2* 2* ;
." 4* is:   " ' 4* 1 .bytes ." ... " ' 4* 5 + 1 .bytes ." ... " 12 4* . cr
