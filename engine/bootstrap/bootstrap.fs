 forth
: swap [ $0687 2, ] ;
: drop [ $ad 1, ] ;
: dup [ $fc4689 3, $fc768d 3, ] ;
: nip swap drop ;
: and [ $0623 2, ] nip ;
: or [ $060b 2, ] nip ;
: xor [ $0633 2, ] nip ;
: >> [ $c189 2, $d3ad 2, $e8 1, ] ;
: not -1 xor ;          
: @ [ $008b 2, ] ;
: ! [ $c289 2, $89ad 2, $ad02 2, ] ;
: c@ @ $ff and ;
: c! [ $c289 2, ] drop [ $0288 2, ] drop ;
: + [ $0603 2, ] nip ;
: * [ $26f7 2, ] nip ;
: negate -1 * ;
: - negate + ;
: / [ $c389 2, $99ad 2, $fbf7 2, ] ;
: mod / [ $d089 2, ] ;
: here h0 @ ;

 macro
: : create here -5 + h0 ! ;
: repeat here ;
: again compile ;
: until $48 1, $c009 2, $850f 2, here - 4 - , $ad 1, ;
: f: 32 parse find compile ;
: m: 32 parse mfind compile ;
: ['] 32 parse find m: literal ;
: >r $ad50 2, ;
: r> $83 1, $ee 1, $04 1, $89 1, $06 1, $58 1, ;
: r m: r> ['] dup compile m: >r ;
: <>if $063b 2, $adad 2, $74 1, here 0 1, ;
: =if  $063b 2, $adad 2, $75 1, here 0 1, ;
: <if  $063b 2, $adad 2, $7e 1, here 0 1, ;
: >if  $063b 2, $adad 2, $7d 1, here 0 1, ;
: ?if  $72 1, here 0 1, ;
: then dup here swap - 1 - swap c! $90 1, ;
: ( ') parse drop drop ;
: | 10 parse drop drop ;
: 1+ $40 1, ;  : 1- $48 1, ;
 forth
: variable 0 : variable, create , ;
: constant create , does> @ ;
: rot >r swap r> swap ;
: -rot rot rot ;
: tuck swap 
: over swap dup -rot ;
: 2dup over over ;
: 2drop drop drop ;
: hex 16 base ! ;
: decimal 10 base ! ;
: binary 2 base ! ;
: octal 8 base ! ;
: /mod over over / -rot mod ;
: pad here 1024 + ;
: allot here + h0 ! ;
: align 0 here 4 mod allot ;
: cell+ 4 + ;  : cells 4 * ;
: 2over >r >r 2dup r> -rot r> -rot ;
: 2swap rot >r rot r> ;
 forth
: ' 32 parse find ;
: execute >r ;
: alias create -5 allot last @ 4 + ! ;
: fill swap repeat >r swap 2dup c! 1+ swap r> until 2drop ;
: 0; dup 0 =if r> 2drop ;; then ;
: << repeat >r dup + r> until ;
: cr 10 emit ;
: space 32 emit ;
: tab 9 emit ;
: del 8 emit ;
: clear 25 repeat cr until ;
: >pad dup >r pad swap cmove pad r> ;
: words last repeat @ 0; dup 8 + dup 1+ swap c@ type space again ;
: zt-make dup >r here swap cmove here r> dup allot 0 1, 1+ ;
: zt-free negate allot ;
: | 10 parse 2drop ;
 forth
variable st0
: " '" parse >pad ;
: ." " type ;
: $, st0 @ 2dup m: literal m: literal 2dup + st0 ! swap cmove ;
 macro
: s" " $, ;
: ." " $, ['] type compile ;
 forth
here st0 ! 4096 allot
: version# 7 6 0 ;
: .version s" Calderwick " type
  version# rot . del '. emit swap . del '. emit . cr ;
