| fast.fs: faster definitions of the start-up text's composed words.
|
| Load it first (cat fast.fs program.fs | calderwick, or the two files in
| one): each word below takes the name of a start-up word, with the same
| stack effect, results and registers, and is laid as straight-line machine
| code with no call, no literal and no xchg (which the processor runs
| locked).  Words compiled before it keep calling the start-up words.
|
| Registers: EAX the top item, ESI the second; ECX and EDX are the scratch
| they change.  The stack words leave every flag as it was, so they keep the
| carry flag for ?if as the start-up words that keep it do; + - and or xor
| * c@ and not leave the flags their start-up words leave.
| The stack words:
: swap [ $0e8b 2, $0689 2, $c889 2, ] ;
: nip [ $04768d 3, ] ;
: over [ $fc4689 3, $068b 2, $fc768d 3, ] ;
: tuck [ $0e8b 2, $0689 2, $fc4e89 3, $fc768d 3, ] ;
: rot [ $044e8b 3, $168b 2, $045689 3, $0689 2, $c889 2, ] ;
: -rot [ $044e8b 3, $168b 2, $044689 3, $0e89 2, $d089 2, ] ;
: 2dup [ $0e8b 2, $fc4689 3, $f84e89 3, $f8768d 3, ] ;
: 2drop [ $04468b 3, $08768d 3, ] ;
: 2swap [ $044e8b 3, $08568b 3, $044689 3, $068b 2, $084689 3, $1689 2, $c889 2, ] ;
: 2over [ $fc4689 3, $084e8b 3, $f84e89 3, $04468b 3, $f8768d 3, ] ;
| Arithmetic, bits and memory; the flags are those of the instruction
| that makes the result, as in the start-up words.
: + [ $0603 2, $04768d 3, ] ;
: - [ $d8f7 2, $0603 2, $04768d 3, ] ;
: and [ $0623 2, $04768d 3, ] ;
: or [ $060b 2, $04768d 3, ] ;
: xor [ $0633 2, $04768d 3, ] ;
: * [ $26f7 2, $04768d 3, ] ;
: negate [ $d8f7 2, ] ;
: not [ $fff083 3, ] ;
: cell+ [ $04c083 3, ] ;
: cells [ $02e0c1 3, ] ;
| c@ reads the whole cell, as the start-up word does.
: c@ [ $008b 2, $25 1, $ff , ] ;
: c! [ $c289 2, $ad 1, $0288 2, $ad 1, ] ;
| here, pad and allot: the h0 cell reached without running h0.
: here [ $fc4689 3, $fc768d 3, $a1 1, h0 , ] ;
: pad [ $fc4689 3, $fc768d 3, $a1 1, h0 , $05 1, 1024 , ] ;
: allot [ $0501 2, h0 , $ad 1, ] ;
| fill: one loop of byte stores, n times as the start-up word (a count of 0
| runs 2^32 times).  ECX counts, EDX addresses.
: fill [ $0e8b 2, $04568b 3, $0288 2, $42 1, $49 1, $fa75 2, $08468b 3, $0c768d 3, ] ;
