| The tools library: words a session does without until it asks for them.
|
|   cat lib/tools.fs - | calderwick          start with them, then keep typing
|   " lib/tools.fs" include                   (once loaded) load a file the same way
|
| depth .s dump see include \ (
|
| Written in the start-up words and the foreign-function words.  The names
| in parentheses are the library's own helpers.  Numbers below are decimal
| whatever the base was; the base is given back at the end.
 forth
base @ variable, (base0)  decimal

| ---- Raw access to the machine ------------------------------------------------
| ( -- addr ) the data stack pointer, after the push of its own result:
| mov eax, esi.
: (sp@) dup [ $f089 2, ] ;
| ( -- addr ) the return stack pointer inside (rp@): mov eax, esp.
: (rp@) dup [ $e089 2, ] ;
| ( xu ... x0 u -- xu ... x0 xu ) mov eax, [esi + 4*eax].
: (pick) [ $86048b 3, ] ;
| ( addr -- byte ) reads the one byte, where c@ reads the cell: movzx eax, byte [eax].
: (b@) [ $00b60f 3, ] ;

| ---- The headers --------------------------------------------------------------
| A header: the link to the next older one, the code address, a count byte
| and the name.  The head cells of both vocabularies:
last constant (forth-chain)
macro last forth constant (macro-chain)
: (.name) ( header -- ) 8 + dup 1+ swap c@ type ;

| The empty data stack, from the arena's layout: the start-up text's first
| header, the oldest `swap`, opens header space, which begins 2,048 bytes
| (the underflow margin) above the empty stack.
variable (oldest-swap)
: (swap?) ( header -- header ) dup 8 + @ $61777304 =if dup 12 + c@ $70 =if dup (oldest-swap) ! then then ;
: (find-oldest-swap) (forth-chain) repeat @ 0; (swap?) again ;
(find-oldest-swap) (oldest-swap) @ 2048 - constant (s0)

| ---- depth and .s -----------------------------------------------------------
: depth ( -- n ) (sp@) (s0) swap - 4 / 1- ;
| ( n -- ) in decimal without the blank `.` adds.
: (.dec) dup 0 <if '- emit negate then dup 9 >if dup 10 / (.dec) then 10 mod '0 + emit ;
: .s ( -- ) depth '< emit dup (.dec) ." > " dup 1 <if drop ;; then repeat dup (pick) . until ;

| ---- dump ---------------------------------------------------------------------
: (.nibble) ( n -- ) dup 9 >if 87 + emit ;; then '0 + emit ;
: (.hex2) ( byte -- ) dup 4 >> (.nibble) 15 and (.nibble) ;
: (.hex8) ( x -- ) dup 24 >> (.hex2) dup 16 >> 255 and (.hex2) dup 8 >> 255 and (.hex2) 255 and (.hex2) ;
: (.char) ( byte -- ) dup 32 <if drop '. emit ;; then dup 126 >if drop '. emit ;; then emit ;
variable (line)  variable (line#)
: (column) ( i -- ) dup (line#) @ <if (line) @ + (b@) space (.hex2) ;; then drop ."    " ;
: (.line) ( -- )
  (line) @ (.hex8) space 16 repeat 16 over - (column) until space space
  (line#) @ repeat (line#) @ over - (line) @ + (b@) (.char) until cr ;
: dump ( addr n -- )
  repeat dup 1 <if 2drop ;; then over (line) ! dup 16 >if 16 (line#) ! then dup 17 <if dup (line#) ! then
  (.line) 16 - swap 16 + swap again ;

| ---- see ----------------------------------------------------------------------
| The run times the compiler calls that have no header, read off words laid
| here: a literal's (lit), a created word's (var), and the two calls that
| `does>` lays.
: (probe-lit) 0 ;
create (probe-var)
: (probe-does) create does> drop ;
: (target) ( addr -- target ) dup 1+ @ + 5 + ;
' (probe-lit) (target) constant (lit-at)
' (probe-var) (target) constant (var-at)
' (probe-does) 5 + (target) constant (does-at)
' (probe-does) 10 + (target) constant (dodoes-at)

| The word being decoded: its xt, its end, and the place reached; the
| optimizer's tables of rows when it is loaded (see below), else 0.
variable (rows)  variable (mine-rows)
variable (xt)  variable (end)  variable (at)

| ( xt chain -- xt header|0 ) the newest header of the chain with that code address.
: (scan) repeat @ dup 0 =if ;; then 2dup 4 + @ =if ;; then again ;
: (.address) ( addr -- ) '$ emit (.hex8) ;
: (.target) ( addr -- )
  dup (xt) @ >if dup (end) @ <if ." to " (xt) @ - . ;; then then
  dup (lit-at) =if drop ." (lit)" ;; then  dup (var-at) =if drop ." (var)" ;; then
  dup (does-at) =if drop ." (does)" ;; then  dup (dodoes-at) =if drop ." (dodoes)" ;; then
  (forth-chain) (scan) dup 0 =if drop (macro-chain) (scan) then
  dup 0 =if drop (.address) ;; then nip (.name) ;

| The definition runs from its xt to the next code address of either
| vocabulary, or to `here`, and at most 1,024 bytes.
: (nearer) ( code -- ) dup (xt) @ >if dup (end) @ <if dup (end) ! then then drop ;
: (ends) ( chain -- ) repeat @ 0; dup 4 + @ (nearer) again ;
: (bound) ( -- )
  (xt) @ 1024 + (end) !  here (nearer)  (forth-chain) (ends)  (macro-chain) (ends) ;
: (left) ( -- n ) (end) @ (at) @ - ;
: (byte) ( -- byte ) (at) @ (b@) ;
: (skip) ( n -- ) (at) @ + (at) ! ;
| The forms the optimizer (lib/optimizer.fs) lays in place of calls: the
| top pushed (mov [esi-4],eax lea esi,[esi-4]) alone, as `dup` leaves it,
| or with a literal after it (mov eax,imm); the top popped (mov eax,[esi]
| lea esi,[esi+4]), as `drop` leaves it; a branch with a 32-bit
| displacement (0F 8x), shown by its condition and target offset.
: (cell@) ( offset -- x ) (at) @ + @ ;
: (pushes?) ( -- 0|-1 ) (left) 6 <if 0 ;; then 0 (cell@) $8dfc4689 <>if 0 ;; then
  4 (cell@) $ffff and $fc76 <>if 0 ;; then -1 ;
: (pops?) ( -- 0|-1 ) (left) 5 <if 0 ;; then 0 (cell@) $768d068b <>if 0 ;; then
  4 (cell@) 255 and 4 <>if 0 ;; then -1 ;
: (branch?) ( -- 0|-1 ) (left) 6 <if 0 ;; then (byte) $0f <>if 0 ;; then 1 (cell@) $f0 and $80 =if -1 ;; then 0 ;
| ( -- 0|1 ) 1 while the next byte is one more raw byte: not the start of a
| call, a jump, a return or one of the optimizer's forms, and before the end.
variable (row-here?)                       | ( -- 0|-1 ) a row's bytes start here, set below
: (laid-form?) ( -- 0|-1 ) (rows) @ 0 =if 0 ;; then (pushes?) 0 <>if -1 ;; then (pops?) 0 <>if -1 ;; then
  (branch?) 0 <>if -1 ;; then (row-here?) @ execute ;
: (plain) (left) 1 <if 0 ;; then (byte) $e8 =if 0 ;; then (byte) $e9 =if 0 ;; then (byte) $c3 =if 0 ;; then
  (laid-form?) 0 <>if 0 ;; then 1 ;
| Raw bytes, the first whatever it is, then up to seven more up to the next
| call, jump, return or optimizer's form.
: (raw) ( -- ) ." bytes $" (byte) (.hex2) 1 (skip)
  7 repeat (plain) 0 =if drop ;; then space '$ emit (byte) (.hex2) 1 (skip) until ;
: (call) ( -- )
  (at) @ (target) (lit-at) =if (left) 8 >if ." literal " (at) @ 5 + @ . 9 (skip) ;; then then
  ." call " (at) @ (target) (.target) 5 (skip) ;

: (pushed) ( -- ) (left) 10 >if 6 (cell@) 255 and $b8 =if ." literal " 7 (cell@) . 11 (skip) ;; then then
  ." dup" 6 (skip) ;
| The condition of each jcc by its low nibble, two characters each.
create (conditions)
  $206f 2, $6f6e 2, $2063 2, $636e 2, $2065 2, $656e 2, $6562 2, $2061 2,
  $2073 2, $736e 2, $2070 2, $706e 2, $206c 2, $6567 2, $656c 2, $2067 2,
: (.condition) ( nibble -- ) 2 * (conditions) + dup c@ emit 1+ c@ dup 32 =if drop ;; then emit ;
: (branch) ( -- ) ." branch j" 1 (cell@) 15 and (.condition) ."  to "
  2 (cell@) 6 + (at) @ + (xt) @ - . 6 (skip) ;
| The instructions with a cell operand it lays, by their opcode bytes: the
| operand as a number, or as an address in brackets.
: (operand) ( opcode-length -- x ) (at) @ + @ ;
: (number-form) ( n addr len -- ) type space dup (operand) . 4 + (skip) ;
: (address-form) ( n addr len -- ) type ."  [" dup (operand) (.address) ." ]" 4 + (skip) ;
: (one-byte?) ( -- 0|-1 ) (left) 5 <if 0 ;; then
  (byte) $b9 =if 1 s" mov ecx," (number-form) -1 ;; then  (byte) $05 =if 1 s" add eax," (number-form) -1 ;; then
  (byte) $25 =if 1 s" and eax," (number-form) -1 ;; then  (byte) $0d =if 1 s" or eax," (number-form) -1 ;; then
  (byte) $35 =if 1 s" xor eax," (number-form) -1 ;; then  (byte) $68 =if 1 s" push" (number-form) -1 ;; then
  (byte) $a1 =if 1 s" mov eax," (address-form) -1 ;; then  (byte) $a3 =if 1 s" mov eax to" (address-form) -1 ;; then
  (byte) $a2 =if 1 s" mov al to" (address-form) -1 ;; then 0 ;
: (two-bytes?) ( -- 0|-1 ) (left) 6 <if 0 ;; then 0 (cell@) $ffff and
  dup $0d8b =if drop 2 s" mov ecx," (address-form) -1 ;; then  dup $35ff =if drop 2 s" push" (address-form) -1 ;; then
  $0d01 =if 2 s" add ecx to" (address-form) -1 ;; then 0 ;
| With the optimizer loaded, the bytes of its rows: a word it lays inline,
| shown by its name, the longest row that matches.  A row's cells: 4 its
| word's xt, 16 and 20 the bytes it lays and their count, 24 and 28 those
| it lays with the top in ECX (docs/words.md, the optimizer's section).
: (table) ( addr len -- table|0 ) find ?if execute ;; then 2drop 0 ;
: (find-rows) ( -- ) s" (forms)" (table) (rows) !  s" (mine)" (table) (mine-rows) ! ;
: (same?) ( addr n -- 0|-1 ) dup 1 <if 2drop 0 ;; then dup (left) >if 2drop 0 ;; then (at) @ swap
  repeat >r over c@ over c@ <>if r> drop 2drop 0 ;; then 1+ swap 1+ swap r> until 2drop -1 ;
variable (best)  variable (best-n)  variable (best-kind)
: (try-bytes) ( row addr n kind -- ) >r dup (best-n) @ >if 2dup (same?) 0 <>if
  (best-n) ! drop (best) ! r> (best-kind) ! ;; then then 2drop drop r> drop ;
: (try-row) ( row -- ) dup 4 + @ (xt) @ =if drop ;; then dup dup 16 + @ over 20 + @ 1 (try-bytes) dup 24 + @ over 28 + @ 2 (try-bytes) ;
: (try-chain) ( bucket -- ) repeat @ dup 0 =if drop ;; then dup (try-row) again ;
: (try-table) ( table -- ) dup 0 =if drop ;; then 1024 repeat >r dup r 1- 4 * + (try-chain) r> until drop ;
: (best-row) ( -- ) 0 (best-n) ! (rows) @ (try-table) (mine-rows) @ (try-table) ;
: (row-here) ( -- 0|-1 ) (best-row) (best-n) @ 0 <>if -1 ;; then 0 ;
' (row-here) (row-here?) !
: (row-form?) ( -- 0|-1 ) (best-row) (best-n) @ 0 =if 0 ;; then (best) @ 4 + @ (.target) (best-kind) @ 2 =if ." , its operand in ECX" then
  (best-n) @ (skip) -1 ;
| The compares it lays before a branch, and the clc that gives the carry
| flag the value plain code leaves it.
: (named) ( n addr len -- -1 ) type (skip) -1 ;
: (compare?) ( -- 0|-1 ) (byte) $f8 =if 1 s" clc" (named) ;; then (left) 2 <if 0 ;; then 0 (cell@) $ffff and
  dup $c139 =if drop 2 s" cmp ecx,eax" (named) ;; then  dup $c839 =if drop 2 s" cmp eax,ecx" (named) ;; then
  dup $063b =if drop 2 s" cmp eax,[esi]" (named) ;; then  dup $0639 =if drop 2 s" cmp [esi],eax" (named) ;; then
  $c085 =if 2 s" test eax,eax" (named) ;; then
  (left) 3 <if 0 ;; then 0 (cell@) $ffffff and $02e0c1 =if 3 s" shl eax,2" (named) ;; then 0 ;
| Only with the optimizer loaded: plain code is decoded as before it.
: (optimized) ( -- 0|-1 ) (rows) @ 0 =if 0 ;; then (row-form?) 0 <>if -1 ;; then (compare?) 0 <>if -1 ;; then (pushes?) 0 <>if (pushed) -1 ;; then
  (pops?) 0 <>if ." drop" 5 (skip) -1 ;; then
  (branch?) 0 <>if (branch) -1 ;; then (one-byte?) 0 <>if -1 ;; then (two-bytes?) ;
: (form) ( -- )
  space space (at) @ (xt) @ - .
  (byte) $c3 =if ." return" 1 (skip) ;; then
  (optimized) 0 <>if ;; then
  (left) 5 <if (raw) ;; then
  (byte) $e9 =if ." jump " (at) @ (target) (.target) 5 (skip) ;; then
  (byte) $e8 =if (call) ;; then
  (raw) ;
: (decode) ( -- ) repeat (left) 1 <if ;; then (form) cr again ;
: (see) ( xt -- ) dup (xt) ! (at) ! (bound) (find-rows) (decode) ;
: see ( "name" -- )
  32 parse 2dup find ?if >r ." : " type cr r> (see) ;; then
  2drop 2dup mfind ?if >r ." macro : " type cr r> (see) ;; then
  2drop type '? emit cr ;

| ---- include ------------------------------------------------------------------
" libc.so.6" LoadLibraryAs (libc)
(libc) " fopen" MapFunctionAs (fopen)
(libc) " fclose" MapFunctionAs (fclose)
(libc) " fseek" MapFunctionAs (fseek)
(libc) " ftell" MapFunctionAs (ftell)
(libc) " fread" MapFunctionAs (fread)
(libc) " fgetc" MapFunctionAs (fgetc)
(libc) " ferror" MapFunctionAs (ferror)
(libc) " malloc" MapFunctionAs (malloc)
(libc) " free" MapFunctionAs (free)
(libc) " strerror" MapFunctionAs (strerror)
(libc) " strlen" MapFunctionAs (strlen)
(libc) " __errno_location" MapFunctionAs (errno-at)
create (rb) $6272 ,
variable (name)  variable (name#)  variable (file)  variable (errno)
| errno is kept at once: printing the message may change it.
: (keep-errno) ( -- ) 0 (errno-at) cinvoke @ (errno) ! ;
: (.file) (name) @ (name#) @ type ;
: (.why) ( -- ) ." : " (errno) @ 1 (strerror) cinvoke dup 1 (strlen) cinvoke type cr ;
: (open) ( -- file|0 ) (name) @ (name#) @ zt-make swap (rb) 2 (fopen) cinvoke (keep-errno) swap zt-free ;
: (close) ( -- ) (file) @ 1 (fclose) cinvoke drop ;
| ( -- size ) the file's size, negative when it cannot be told or the file
| cannot be read at all (a folder opens, and fails at its first read).
: (measure) (file) @ 1 (fgetc) cinvoke drop (keep-errno) (file) @ 1 (ferror) cinvoke 0 <>if -1 ;; then
  (file) @ 0 2 3 (fseek) cinvoke drop (file) @ 1 (ftell) cinvoke (keep-errno) (file) @ 0 0 3 (fseek) cinvoke drop ;

| Each file being evaluated has a block from malloc: the link to the block
| of the file that included it, the return stack pointer of its `include`,
| then the file's bytes.  A fault abandons every evaluation with its block
| still on the list; the next `include` gives back every block whose
| `include` is no longer running, that is, whose return stack pointer is not
| above its own.
variable (blocks)
: (unlink) ( -- ) (blocks) @ dup @ (blocks) ! 1 (free) cinvoke drop ;
: (sweep) ( rp -- ) repeat (blocks) @ dup 0 =if 2drop ;; then 4 + @ over >if drop ;; then (unlink) again ;
: (read) ( size -- got ) (blocks) @ 8 + 1 rot (file) @ 4 (fread) cinvoke (keep-errno) ;
: (eval-block) ( size -- ) (blocks) @ 8 + swap eval (unlink) ;
: include ( addr len -- )
  (name#) ! (name) ! (rp@) (sweep)
  (open) dup (file) ! 0 =if ." cannot open " (.file) (.why) ;; then
  (measure) dup 0 <if drop ." cannot read " (.file) (.why) (close) ;; then
  dup 8 + 1 (malloc) cinvoke dup 0 =if 2drop (.file) ."  does not fit in memory" cr (close) ;; then
  (blocks) @ over ! (rp@) over 4 + ! (blocks) !
  dup (read) over <>if drop ." cannot read " (.file) (.why) (close) (unlink) ;; then
  (close) (eval-block) ;

| ---- Comments in the other style --------------------------------------------
: \ 10 parse 2drop ;
: ( ') parse 2drop ;
 macro
: \ 10 parse 2drop ;
 forth

(base0) @ base !
