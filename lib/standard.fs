| standard.fs: Forth 2012 source read and run by Calderwick.
|
| What it gives: a second outer interpreter with the standard's rules
| (state, immediate and compile-only words, case-insensitive names, true as
| -1, `( )` and `\` comments), and the word sets docs/standard.md lists:
| Core and Core extension, Exception, Double-number, String, Tools,
| Search-order, File-access and Memory-allocation.  Definitions are native
| code, laid through lib/optimizer.fs's code generator, which this file
| loads from the program's library folder unless it was loaded first.  A
| program's words live in a room beyond the arena, which grows as they
| need.  `native` goes back to the native interpreter, `standard` comes
| back; each dialect calls the other's words.
|
|   cat lib/standard.fs prog.fs | calderwick                  standard Forth from the start
|   cat lib/optimizer.fs lib/standard.fs prog.fs | calderwick  the same, loading it once
|   " lib/standard.fs" include                               (with lib/tools.fs) from inside a session
|
| The file's last line starts the standard interpreter: what follows it on
| the input is standard source.  Its sections, in the order they load:
|
|   Room beyond the arena         more code and header space, from the platform
|   The optimizer                 lib/optimizer.fs found beside the program and loaded
|   The standard outer interpreter, the engine's cells
|   Cells, bytes and flags; products and quotients; strings and memory
|   The input source; numbers; exceptions
|   Flags                         immediate and the rest, in a table of their own
|   Finding words                 the library's chain and its buckets, the optimizer's
|                                 index, word lists, the search order
|   Laying code                   the seam to the optimizer, and the plain forms
|   Headers                       definitions opened, named, ended and abandoned
|   The interpreter; sources; files; reports
|   The standard interpreter's loop, the way back after a fault
|   Control structures; text in definitions; defining words
|   Numbers out; conditional text; word lists; tools and the rest
|   Flags of the library's words
|   The two dialects              the library's headers leave the forth vocabulary
 forth

| ---- Room beyond the arena ----------------------------------------------------
| The arena's code space (262,144 bytes) and header space (131,072 bytes)
| hold the start-up words, this library and the program after it; three 200
| by 200 matrices of cells alone are 480 KB.  A program gets more in the
| room: one region of memory from the platform's own calls (mmap and
| mprotect from the C library on Linux, VirtualAlloc from kernel32 on
| Windows), 64 MB unless asked otherwise.  Its first sixteenth holds
| headers, the rest is code space, and after it lies a page that nothing
| may touch, as one lies after the arena.  The engine is told where the room
| lies (three cells of its variables, from `last 152 +` on: where the room
| starts, where its code space ends, where its header space ends), so that
| in code laid there a fault, `code space full`, a data stack underflow and
| Ctrl+C are reported as in the arena.
|
|   room-size   ( -- a )  the bytes the room takes when it is made: 64 MB
|   room        ( u -- )  makes the room, u bytes rounded up to 64 KB, unless one is made
|   to-room     ( -- )    here and new headers into the room, made first if need be
|   more-room   ( u -- )  u more bytes of code space, right after the room's end
|   room-left   ( -- u )  the bytes of code space left at here
|   room-check  ( n -- )  makes sure that n bytes fit at here, and a header
|
| room-check is what the laying words call before they lay.  While here is
| in the arena, it moves here into the room once fewer than n bytes and
| room-low (32 KB) more would be left; in the room it grows the room by what
| is missing and a megabyte more.  New headers move once fewer than 4 KB of
| the arena's header space are left.  Here never moves while a definition is
| open (its code would be cut in two): the move comes at the next check after
| it, and room-low is what one definition may lay before it.  A created word
| whose data runs up to here moves with its data (`create m 480000 allot`
| keeps m in one piece).  `:`, `create`, `variable`, `variable,`,
| `constant` and `allot` are defined again below to check first; `,` and the
| other laying words do not, so a loop that lays more than room-low with
| them calls room-check first.  Past the room's end the laying words report
| `code space full`, as past the arena's.  The standard dialect's defining
| words and its `allot` check the same way (see "Headers"), and a standard
| program starts in the room: here moves there before its first line.
|
| The room's place: the first 16 MB boundary above the arena where it is
| free and ends below 2 GB, so that its addresses are positive cells like
| the arena's.  It grows only into the memory right after it; when that is
| taken, room-check says so once and laying goes on until code space is
| full.
base @ variable, (room-base)  decimal

| -- The platform's memory calls --
| Each platform leaves 0 in the other's words: the library is not found.
" kernel32.dll" LoadLibraryAs (room-k32)
(room-k32) " VirtualAlloc" MapFunctionAs (VirtualAlloc)
(room-k32) " VirtualFree" MapFunctionAs (VirtualFree)
" libc.so.6" LoadLibraryAs (room-libc)
(room-libc) " mmap" MapFunctionAs (mmap)
(room-libc) " mprotect" MapFunctionAs (mprotect)
(room-libc) " munmap" MapFunctionAs (munmap)

4096 constant (page)
| A reservation starts and ends on 64 KB: Windows reserves in such grains.
65536 constant (grain)
: (grains) ( u -- u' ) (grain) 1- + (grain) negate and ;

| ( at len -- ) a reservation given back.
: (release)
  (room-k32) @ 0 <>if drop 0 $8000 3 (VirtualFree) invoke drop ;; then
  2 (munmap) cinvoke drop ;
| ( at len r -- r|0 ) what mmap gave, when it lies where it was asked to;
| anywhere else it is given back.
: (mapped) rot over =if nip ;; then dup -1 =if 2drop 0 ;; then swap (release) 0 ;
| ( at len -- at|0 ) len bytes of address space at `at`, reserved, with no
| access.  mmap's flags: private, anonymous, no swap reserved, and not over
| what is mapped there already.
: (reserve)
  (room-k32) @ 0 <>if $2000 1 4 (VirtualAlloc) invoke ;; then
  2dup 0 $104022 -1 0 6 (mmap) cinvoke (mapped) ;
| ( at len -- flag ) the reserved bytes readable, writable and executable;
| 0 when the platform refuses.
: (commit)
  (room-k32) @ 0 <>if $1000 $40 4 (VirtualAlloc) invoke ;; then
  7 3 (mprotect) cinvoke 1+ ;

| -- The engine's cells --
| Found from the forth vocabulary's head cell, which `last` gives here.
last 28 - constant (header-ptr)
last 60 + constant (definition-open)
last 152 + constant (room-at-cell)
last 156 + constant (code-end-cell)
last 160 + constant (headers-end-cell)
(code-end-cell) @ constant (arena-end)
(arena-end) 262144 - constant (arena-code)

| The run time of created words, read off one: the target of its call.
: (room-target) ( addr -- target ) dup 1+ @ + 5 + ;
create (room-probe)
' (room-probe) (room-target) constant (room-var)

| -- Making the room --
67108864 variable, room-size
32768 constant room-low
4096 constant (headers-low)
1048576 constant (room-step)
variable (room)        | its first byte, where its headers start; 0 while there is none
variable (room-code)   | where its code space starts
variable (room-end)    | one past its guard page
variable (refused)     | -1 once the platform refused the room or its growth
variable (len)

| ( len -- at|0 ) the first place, 16 MB apart, where len bytes can be reserved.
: (place)
  (arena-end) $1000000 + $ff000000 and swap
  repeat 2dup + 0 <if 2drop 0 ;; then
    2dup (reserve) dup 0 <>if nip nip ;; then drop
    swap $1000000 + swap again ;
: (no-room) ( -- ) -1 (refused) ! ." no room beyond the arena" cr ;
: room ( u -- )
  (room) @ 0 <>if drop ;; then
  (grains) (len) !  (len) @ (place) dup 0 =if drop (no-room) ;; then
  dup (len) @ (page) - (commit) 0 =if (len) @ (release) (no-room) ;; then
  dup (room) !  dup (len) @ + (room-end) !
  (len) @ 16 / (page) 1- + (page) negate and + (room-code) ! ;

| -- Moving into it --
| ( -- xt|0 ) the newest word, when it is a created word in the arena, whose
| data therefore runs up to here.
: (created-here)
  last @ 4 + @ dup (arena-code) <if drop 0 ;; then
  dup c@ $e8 <>if drop 0 ;; then
  dup (room-target) (room-var) <>if drop 0 ;; then ;
| ( xt old-here -- ) the created word laid again at here: a new call of
| (var), its data copied after it, and its header pointed at it.
variable (from)  variable (count)
: (carry)
  over 5 + - (count) !  5 + (from) !
  here last @ 4 + !  $e8 1, (room-var) here 4 + - ,
  (from) @ here (count) @ cmove  (count) @ allot ;
| The engine learns the room's code space before here moves there.
: (code-to-room) ( -- )
  (room-at-cell) @ (room) @ =if ;; then
  (created-here) here
  (room) @ (room-at-cell) !  (room-end) @ (page) - (code-end-cell) !  (room-code) @ h0 !
  over 0 =if 2drop ;; then (carry) ;
| header-ptr moves first: until headers-end follows, every header is refused.
: (headers-to-room) ( -- )
  (headers-end-cell) @ (room-code) @ =if ;; then
  (room) @ (header-ptr) !  (room-code) @ (headers-end-cell) ! ;
: (room-made) ( -- room|0 ) (room) @ 0 =if (refused) @ 0 =if room-size @ room then then (room) @ ;
: to-room ( -- ) (room-made) 0 =if ;; then (headers-to-room) (code-to-room) ;

| -- Growing it --
: (no-growth) ( u -- ) drop -1 (refused) ! ." the room cannot grow: the memory after it is taken" cr ;
| ( u -- ) u bytes, rounded up to 64 KB, reserved after the room's end and
| made usable together with the old guard page; the last page of them is the
| new guard.  What the platform refuses half-way is given back.
: (unreserve) ( u -- u ) (room-end) @ over (release) ;
: more-room
  (room) @ 0 =if room-size @ + room ;; then
  (grains) dup (room-end) @ swap (reserve) (room-end) @ <>if (no-growth) ;; then
  (room-end) @ over (page) - (commit) 0 =if (unreserve) (no-growth) ;; then
  (room-end) @ (page) - (page) (commit) 0 =if (unreserve) (no-growth) ;; then
  (room-end) @ + (room-end) !
  (room-at-cell) @ (room) @ =if (room-end) @ (page) - (code-end-cell) ! then ;

| -- The check --
: room-left ( -- u ) (code-end-cell) @ here - ;
: (headers-check) ( -- )
  (headers-end-cell) @ (header-ptr) @ - (headers-low) >if ;; then
  (room-made) 0 =if ;; then (headers-to-room) ;
: (leave-arena) ( -- ) (definition-open) @ 0 <>if ;; then (room-made) 0 =if ;; then (code-to-room) ;
: room-check ( n -- )
  (headers-check)
  room-low + dup room-left <if drop ;; then
  here (arena-end) <if (leave-arena) dup room-left <if drop ;; then then
  here (arena-end) <if drop ;; then
  (refused) @ 0 <>if drop ;; then
  room-left - (room-step) + more-room ;

| -- The start-up's laying words, checking first --
| Each jumps on into the word it replaces, found before its new header is.
: (room-colon) [ ' : compile ] ;
: (room-create) [ ' create compile ] ;
: (room-variable) [ ' variable compile ] ;
: (room-variable,) [ ' variable, compile ] ;
: (room-constant) [ ' constant compile ] ;
: (room-allot) [ ' allot compile ] ;
: : 0 room-check (room-colon) ;
: create 0 room-check (room-create) ;
: variable 0 room-check (room-variable) ;
: variable, 0 room-check (room-variable,) ;
: constant 0 room-check (room-constant) ;
: allot dup room-check (room-allot) ;
(room-base) @ base !


| ---- The optimizer -----------------------------------------------------------
| Standard definitions are compiled through lib/optimizer.fs's code
| generator.  When that library was not loaded before this one, it is
| loaded here, before the rest of this file (only the room's section, which
| stands alone, comes first), so that the rest is compiled as after `cat
| lib/optimizer.fs lib/standard.fs`.  It is looked for as a language system
| finds its library folder: from the folder of the running program's own
| file (readlink of /proc/self/exe on Linux, GetModuleFileNameA on
| Windows), in turn
|
|   <folder>/../lib/optimizer.fs               the build tree: build/launcher
|   <folder>/../share/calderwick/optimizer.fs  installed: bin/calderwick
|   <folder>/lib/optimizer.fs                  the Windows archive: launcher.exe beside lib\
|
| The first that opens is loaded.  When none does, the library lays its own
| plain forms, and says nothing: a program prints the same wherever it
| runs.  `optimized?` tells a standard program which compiler it has.  A
| session that has a word `plain-standard` before the library is loaded
| (`: plain-standard ;` in the native dialect) gets the plain forms too, to
| read the bytes of its own code, say.
base @ variable, (opt-base)  decimal
" libc.so.6" LoadLibraryAs (crt-linux)
" msvcrt.dll" LoadLibraryAs (crt-windows)
(crt-linux) @ (crt-windows) @ or variable, (crt)
(crt) " fopen" MapFunctionAs (crt-fopen)
(crt) " fseek" MapFunctionAs (crt-fseek)
(crt) " ftell" MapFunctionAs (crt-ftell)
(crt) " fread" MapFunctionAs (crt-fread)
(crt) " fclose" MapFunctionAs (crt-fclose)
(crt) " malloc" MapFunctionAs (crt-malloc)
(crt) " free" MapFunctionAs (crt-free)
(crt-linux) " readlink" MapFunctionAs (readlink)
" kernel32.dll" LoadLibraryAs (self-k32)
(self-k32) " GetModuleFileNameA" MapFunctionAs (GetModuleFileNameA)

| The program's path, then each candidate's: its folder (up to and with
| the last separator) and a suffix, as a C string.
here 1024 allot constant (self-path)
" /proc/self/exe" zt-make drop constant (proc-exe)
variable (self-folder#)
: (program-path) ( -- len )
  (self-k32) @ 0 <>if 0 (self-path) 768 3 (GetModuleFileNameA) invoke ;; then
  (proc-exe) (self-path) 768 3 (readlink) cinvoke dup 0 <if drop 0 then ;
: (folder) ( len -- len' ) repeat dup 0 =if ;; then dup 1- (self-path) + c@ 255 and
  dup '/ =if drop ;; then 92 =if ;; then 1- again ;
: (candidate) ( addr len -- z ) dup >r (self-path) (self-folder#) @ + swap cmove
  0 (self-path) (self-folder#) @ + r> + c! (self-path) ;

| ( file -- ) the file's text read into memory from malloc and interpreted
| as `eval` interprets a string, the file closed and the memory given back.
create (rb) $6272 ,
variable (opt-file)  variable (opt-size)  variable (opt-text)
: (measure-optimizer) ( -- size ) (opt-file) @ 0 2 3 (crt-fseek) cinvoke drop
  (opt-file) @ 1 (crt-ftell) cinvoke  (opt-file) @ 0 0 3 (crt-fseek) cinvoke drop ;
: (read-optimizer) ( -- flag ) (opt-size) @ 1 (crt-malloc) cinvoke dup (opt-text) ! 0 =if 0 ;; then
  (opt-text) @ 1 (opt-size) @ (opt-file) @ 4 (crt-fread) cinvoke (opt-size) @ =if -1 ;; then
  (opt-text) @ 1 (crt-free) cinvoke drop 0 ;
: (load-optimizer) ( file -- ) (opt-file) !  (measure-optimizer) (opt-size) !
  (opt-size) @ 0 >if (read-optimizer) (opt-file) @ 1 (crt-fclose) cinvoke drop 0 =if ;; then
  (opt-text) @ (opt-size) @ eval  (opt-text) @ 1 (crt-free) cinvoke drop ;; then
  (opt-file) @ 1 (crt-fclose) cinvoke drop ;
| ( addr len -- flag ) the candidate folder/suffix loaded, when it opens.
: (try-optimizer) (candidate) (rb) 2 (crt-fopen) cinvoke dup 0 =if ;; then (load-optimizer) -1 ;
: (find-optimizer) ( -- )
  s" opt-compile," find ?if drop ;; then 2drop  s" plain-standard" find ?if drop ;; then 2drop
  (program-path) (folder) dup (self-folder#) ! 0 =if ;; then
  s" ../lib/optimizer.fs" (try-optimizer) 0 <>if ;; then
  s" ../share/calderwick/optimizer.fs" (try-optimizer) 0 <>if ;; then
  s" lib/optimizer.fs" (try-optimizer) drop ;
(find-optimizer)  (opt-base) @ base !

| ---- The standard outer interpreter -------------------------------------------
| Everything below is written in the native words; the names in
| parentheses are the library's own helpers.  The library's headers are
| taken out of the forth vocabulary when it is loaded (see "The two
| dialects"): the native dialect keeps seeing exactly the words it saw.
base @ variable, (base0)  decimal
| The forth vocabulary's newest header before the library.
last @ variable, (native-top)

| ---- The engine's cells ---------------------------------------------------------
| The kernel's variables open its data page; `last` is the address of the
| forth vocabulary's head cell, the eighth of them.
last 28 - constant (vars)
(vars) constant (header-ptr)
(vars) 4 + constant (laid-raw)
(vars) 8 + constant (source-end)
(vars) 12 + constant (in-ptr)
(vars) 16 + constant (line-end)
(vars) 28 + constant (forth-head)
(vars) 68 + constant (session-rp)
(vars) 76 + constant (rescue-rp)
(vars) 80 + constant (stack-floor)
(vars) 88 + constant (definition-open)
(vars) 152 + constant (rescue-resume)

| ( -- addr ) the data stack pointer after the push of its own result.
: (sp@) dup [ $f089 2, ] ;
| The empty data stack and the console line under it, from the arena's layout.
reset (sp@) 4 + constant (s0)  reset
(s0) 3072 - constant (line-buffer)
| What a fault leaves for the console: the lowest stack floor, and the
| cell that fills the rescue frame's cushion.
(stack-floor) @ constant (floor0)
(rescue-rp) @ @ constant (cushion-cell)

| bye ends the session from wherever it runs, as the native `bye` does when
| the native interpreter runs it: the stack is kept for the host, and the
| entry is left through its resume routine with the reason 0.
: (std-bye) ( -- )
  [ $a3 1, (vars) 52 + ,              | mov [saved-tos], eax
    $3589 2, (vars) 56 + ,            | mov [saved-sp], esi
    $258b 2, (rescue-rp) ,            | mov esp, [rescue-rp]
    $c931 2, $25ff 2, (rescue-resume) , ] ;   | xor ecx, ecx; jmp [rescue-resume]

| ---- Cells, bytes and flags --------------------------------------------------------
: (b@) [ $00b60f 3, ] ;                 | movzx eax, byte [eax]
: true -1 ;  : false 0 ;
: bl 32 ;
| ( cc -- ) lays: compare the two top items, the flag from setcc, -1 or 0.
: (flag2,) $0639 2, $0f 1, 1, $c0 1, $c0b60f 3, $d8f7 2, $04c683 3, ;
| ( cc -- ) the same against zero.
: (flag1,) $c085 2, $0f 1, 1, $c0 1, $c0b60f 3, $d8f7 2, ;
: = [ $94 (flag2,) ] ;    : <> [ $95 (flag2,) ] ;
: < [ $9c (flag2,) ] ;    : > [ $9f (flag2,) ] ;
: u< [ $92 (flag2,) ] ;   : u> [ $97 (flag2,) ] ;
: 0= [ $94 (flag1,) ] ;   : 0<> [ $95 (flag1,) ] ;
: 0< [ $9c (flag1,) ] ;   : 0> [ $9f (flag1,) ] ;
: invert [ $d0f7 2, ] ;
: lshift [ $c189 2, $ad 1, $e0d3 2, ] ;  | mov ecx, eax; lodsd; shl eax, cl
: rshift [ $c189 2, $ad 1, $e8d3 2, ] ;  | the same with shr
: 2* [ $e0d1 2, ] ;  : 2/ [ $f8d1 2, ] ;
: 1+ 1+ ;  : 1- 1- ;
: char+ 1+ ;  : chars ;
: ?dup dup 0 =if ;; then dup ;
: abs dup 0 <if negate then ;
: min 2dup >if swap then drop ;
: max 2dup <if swap then drop ;
: within ( n lo hi -- f ) over - >r - r> u< ;
: pick [ $86048b 3, ] ;                 | mov eax, [esi + 4*eax]
: roll dup 0 =if drop ;; then swap >r 1- roll r> swap ;
: +! ( n addr -- ) dup >r @ + r> ! ;
: 2@ ( addr -- x1 x2 ) dup 4 + @ swap @ ;
: 2! ( x1 x2 addr -- ) swap over ! 4 + ! ;
: c, 1, ;
: aligned ( addr -- addr' ) 3 + -4 and ;
: (align) here aligned here - allot ;
| unused measures to the end of the code space here lies in, the room's
| once here has moved there.
: unused ( -- u ) room-left ;
: s>d dup 0 <if -1 ;; then 0 ;

| ---- Products and quotients -------------------------------------------------------
| Double numbers are two cells, the high cell on top.
: um* [ $26f7 2, $0689 2, $d089 2, ] ;   | mul dword [esi]; low under high
: m* [ $2ef7 2, $0689 2, $d089 2, ] ;    | imul dword [esi]
| ( ud u -- rem quot ): div of EDX:EAX by ECX; the quotient must fit a cell.
: um/mod [ $c189 2, $168b 2, $04468b 3, $f1f7 2, $04c683 3, $1689 2, ] ;
: sm/rem [ $c189 2, $168b 2, $04468b 3, $f9f7 2, $04c683 3, $1689 2, ] ;
: fm/mod ( d n -- rem quot ) dup >r sm/rem over 0 =if r> drop ;; then
  over r xor 0 <if 1- swap r> + swap ;; then r> drop ;
: */mod ( n1 n2 n3 -- rem quot ) >r m* r> sm/rem ;
: (slash-mod) ( n1 n2 -- rem quot ) >r s>d r> sm/rem ;
: */ */mod nip ;
| d+: add [esi+8], low; adc [esi+4], high.
: d+ [ $168b 2, $085601 3, $044611 3, $04468b 3, $08c683 3, ] ;
: dnegate [ $1ef7 2, $00d083 3, $d8f7 2, ] ;  | neg [esi]; adc eax, 0; neg eax
: d- dnegate d+ ;
: dabs dup 0 <if dnegate then ;
: d0= or 0= ;
: d0< nip 0< ;
: d= ( d1 d2 -- f ) rot = -rot = and ;
: d< rot 2dup =if 2drop u< ;; then 2swap 2drop > ;
: du< rot 2dup =if 2drop u< ;; then 2swap 2drop u> ;
: dmax 2over 2over d< 0 <>if 2swap then 2drop ;
: dmin 2over 2over d< 0 =if 2swap then 2drop ;
: d>s drop ;
: d2* 2dup d+ ;
: d2/ [ $f8d1 2, $1ed1 2, ] ;           | sar eax, 1; rcr dword [esi], 1
: m+ s>d d+ ;
: 2rot ( x1 x2 x3 x4 x5 x6 -- x3 x4 x5 x6 x1 x2 ) 5 roll 5 roll ;
| m*/ through a three-cell product: ( lo hi u -- t0 t1 t2 ) and back.
: (t*) tuck um* 2swap um* swap >r 0 d+ r> -rot ;
variable (t-div)
: (t/) ( t0 t1 t2 u -- q0 q1 ) (t-div) ! (t-div) @ um/mod >r (t-div) @ um/mod r> rot drop ;
: m*/ ( d n u -- d' ) >r 2dup xor >r abs -rot dabs rot (t*) r> r> swap >r (t/) r> 0 <if dnegate then ;

| ---- Strings and memory -----------------------------------------------------------
: count ( c-addr -- addr len ) dup 1+ swap (b@) ;
: /string ( addr len n -- addr' len' ) dup >r - swap r> + swap ;
: (cmove) ( src dst n -- ) dup 1 <if drop 2drop ;; then cmove ;
: cmove> ( src dst n -- ) repeat dup 1 <if drop 2drop ;; then 1- >r over r + c@ over r + c! r> again ;
: move ( src dst n -- ) >r 2dup u< 0 <>if r> cmove> ;; then r> (cmove) ;
: (fill) ( addr n char -- ) over 1 <if drop 2drop ;; then fill ;
: erase ( addr n -- ) 0 (fill) ;
: blank ( addr n -- ) 32 (fill) ;
: -trailing ( addr len -- addr len' ) repeat dup 0 =if ;; then 2dup + 1- (b@) 32 >if ;; then 1- again ;
| ( a1 a2 n -- -1|0|1 ) the first n bytes of both, compared.
: (bytes-compare) repeat dup 0 =if nip nip ;; then >r over (b@) over (b@) 2dup <>if
  r> drop >r >r 2drop r> r> <if -1 ;; then 1 ;; then 2drop 1+ swap 1+ swap r> 1- again ;
: compare ( a1 u1 a2 u2 -- n ) rot 2dup >r >r min (bytes-compare) dup 0 <>if r> r> 2drop ;; then
  drop r> r> 2dup =if 2drop 0 ;; then <if 1 ;; then -1 ;
variable (needle)  variable (needle#)
: (match?) ( addr len -- addr len f ) dup (needle#) @ <if 0 ;; then over (needle) @ (needle#) @ (bytes-compare) 0= ;
: search ( a1 u1 a2 u2 -- a3 u3 f ) (needle#) ! (needle) ! 2dup
  repeat (match?) 0 <>if 2swap 2drop -1 ;; then dup 0 =if 2drop 0 ;; then 1 /string again ;

| ---- The input source -----------------------------------------------------------
| The current line is (src) and (src#); >in is the offset into it of the
| next byte to parse; source-id is 0 for the console, -1 for a string
| under evaluate, else the file being included.  (line#) counts the
| source's lines for the error reports.
variable (src)  variable (src#)  variable >in  variable (source-id)  variable (line#)
: source ( -- addr len ) (src) @ (src#) @ ;
: source-id ( -- id ) (source-id) @ ;
: (at) ( -- addr ) (src) @ >in @ + ;
: (left) ( -- n ) (src#) @ >in @ - ;
: (in+) ( -- ) >in @ 1+ >in ! ;
: (skip-blanks) repeat (left) 1 <if ;; then (at) (b@) 32 >if ;; then (in+) again ;
: parse-name ( -- addr len ) (skip-blanks) (at)
  repeat (left) 1 <if (at) over - ;; then (at) (b@) 33 <if (at) over - (in+) ;; then (in+) again ;
| parse leaves (parsed) -1 when the delimiter ended the text, 0 when the
| line did.
variable (delim)  variable (parsed)
: (std-parse) ( char -- addr len ) (delim) ! 0 (parsed) ! (at)
  repeat (left) 1 <if (at) over - ;; then (at) (b@) (delim) @ =if (at) over - (in+) -1 (parsed) ! ;; then (in+) again ;
: (skip-delims) repeat (left) 1 <if ;; then (at) (b@) (delim) @ <>if ;; then (in+) again ;
| word's counted string, in a buffer of its own.
here 260 allot constant (word-buffer)
: word ( char -- c-addr ) dup (delim) ! 32 =if (skip-blanks) then (skip-delims) (delim) @ (std-parse)
  255 min dup (word-buffer) c! (word-buffer) 1+ swap (cmove) (word-buffer) ;

| ---- Numbers -------------------------------------------------------------------
: (digit) ( char -- n ) dup '0 <if drop 99 ;; then dup '9 >if 32 or dup 'a <if drop 99 ;; then 87 - ;; then '0 - ;
: (ud*u) ( ud u -- ud' ) tuck * >r um* r> + ;
: (convert1) ( ud addr len -- ud' addr' len' f ) over (b@) (digit) dup base @ <if
  >r 2swap base @ (ud*u) r> 0 d+ 2swap 1 /string -1 ;; then drop 0 ;
: (std->number) ( ud addr len -- ud' addr' len' ) repeat dup 0 =if ;; then (convert1) 0; drop again ;
variable (negative)  variable (base-was)
: (radix) ( char -- base|0 ) dup '# =if drop 10 ;; then dup '$ =if drop 16 ;; then '% =if 2 ;; then 0 ;
: (prefix) ( addr len -- addr' len' ) over (b@) (radix) dup 0 =if drop ;; then base ! 1 /string ;
: (sign) ( addr len -- addr' len' ) 0 (negative) ! over (b@) '- =if -1 (negative) ! 1 /string then ;
: (char-literal) ( addr len -- addr len 0 | char -1 ) dup 3 <>if 0 ;; then over (b@) 39 <>if 0 ;; then
  over 2 + (b@) 39 <>if 0 ;; then drop 1+ (b@) -1 ;
| ( addr len -- n 1 | d 2 | 0 ) at least one digit, and at most a final `.`.
: (ending) ( ud addr len -- n 1 | d 2 | 0 ) dup 0 =if 2drop drop (negative) @ 0 <>if negate then 1 ;; then
  1 =if (b@) '. =if (negative) @ 0 <>if dnegate then 2 ;; then 2drop 0 ;; then drop 2drop 0 ;
: (digits) dup 0 =if 2drop 0 ;; then over (b@) (digit) base @ <if 0 0 2swap (std->number) (ending) ;; then 2drop 0 ;
: (number?) ( addr len -- n 1 | d 2 | 0 ) (char-literal) 0 <>if 1 ;; then dup 0 =if 2drop 0 ;; then
  base @ (base-was) ! (prefix) dup 0 =if 2drop 0 (base-was) @ base ! ;; then (sign) (digits) (base-was) @ base ! ;

| ---- Exceptions -----------------------------------------------------------------
| A catch frame on the return stack: the handler before it, then the data
| stack pointer under the xt; (handler) points at the newest frame.
| A throw with no frame (native code, or no standard interpreter running)
| goes to (uncaught), set further down.
variable (handler)  variable (uncaught)
: (catch) ( i*x xt -- j*x 0 | i*x n )
  [ $35ff 2, (handler) ,        | push [handler]
    $56 1,                      | push esi
    $2589 2, (handler) ,        | mov [handler], esp
    $c189 2, $ad 1, $d1ff 2,    | mov ecx, eax; lodsd; call ecx
    $5a 1,                      | pop edx: the frame's stack pointer
    $058f 2, (handler) ,        | pop [handler]
    $fc4689 3, $fc768d 3, $c031 2, ] ;   | push a 0
: throw ( k*x n -- k*x | i*x n )
  [ $c085 2, $0275 2, $ad 1, $c3 1,     | a 0 is dropped: test eax, eax; jnz; lodsd; ret
    $0d8b 2, (handler) ,        | mov ecx, [handler]
    $0ae3 2,                    | jecxz: no frame
    $cc89 2, $5e 1,             | mov esp, ecx; pop esi
    $058f 2, (handler) ,        | pop [handler]
    $c3 1, ] (uncaught) @ execute ;   | back out of catch with n on top

| ---- Flags ---------------------------------------------------------------------
| The native header has no flag field: the flags of a word live here, in an
| open-addressed table of execution tokens, two cells a slot.
1 constant (immediate-flag)  2 constant (compile-only-flag)
4 constant (value-flag)  8 constant (defer-flag)  16 constant (2value-flag)
here 8192 allot constant (flag-table)   (flag-table) 8192 erase
(flag-table) 8192 + constant (flag-table-end)
variable (flag-count)
: (slot) ( xt -- addr ) 2 >> 1023 and 8 * (flag-table) + ;
: (next-slot) ( addr -- addr' ) 8 + dup (flag-table-end) <if ;; then drop (flag-table) ;
: (probe) ( xt -- xt addr ) dup (slot) repeat dup @ 0 =if ;; then 2dup @ =if ;; then (next-slot) again ;
: (flags) ( xt -- flags ) (probe) nip 4 + @ ;
: (set-flags) ( flags xt -- ) (probe) dup @ 0 =if (flag-count) @ 1+ dup (flag-count) ! 900 >if -8 throw then then
  tuck ! 4 + dup @ rot or swap ! ;
: (flag?) ( xt flag -- f ) swap (flags) and 0<> ;
| A new word may take the xt of one forgotten: it starts with no flags.
: (clear-flags) ( xt -- ) (probe) dup @ 0 =if 2drop ;; then nip 4 + 0 swap ! ;

| ---- Finding words --------------------------------------------------------------
| The library's own words form a chain of their own, headed by (lib-head).
| The forth word list is that chain, then the forth vocabulary; any other
| word list is a head cell of its own.  The kernel's find walks the forth
| head cell, so another chain is put there for one search (and put back by
| the way back after a fault, should one come in between).
variable (lib-head)  variable (forth-kept)  variable (swapped)
: (swap-in) ( head -- ) (forth-head) @ (forth-kept) ! (forth-head) ! -1 (swapped) ! ;
: (swap-out) ( -- ) (forth-kept) @ (forth-head) ! 0 (swapped) ! ;
: (find-chain) ( addr len head -- xt -1 | addr len 0 ) (swap-in) find ?if (swap-out) -1 ;; then (swap-out) 0 ;
| The library's chain is searched through buckets: every header on it that
| has a name gets a copy (link, xt, count and name, as a header is laid) in
| a block from malloc, on the chain of the bucket its name hashes to, and
| the copies keep the library chain's order, newest first.  `find` walks a
| bucket's chain as it would the whole one, and answers alike.  The
| buckets are made anew at the first search after a library word was
| hidden (see "Headers").  A name of 0 or more than 255 bytes, and a
| session whose malloc gave nothing, walks the whole chain.
512 constant (buckets#)                  | a power of two
here (buckets#) cells allot constant (buckets)
variable (copies)  variable (copy-at)  variable (buckets-made)  variable (hash)
: (bucket) ( addr len -- cell ) dup (hash) ! repeat dup 0 =if 2drop
  (hash) @ (buckets#) 1- and cells (buckets) + ;; then over (b@) (hash) @ 31 * + (hash) ! 1- swap 1+ swap again ;
| ( cell -- cell' ) the link cell at a chain's end.
: (chain-end) repeat dup @ 0 =if ;; then @ again ;
: (copy-size) ( header -- n ) 8 + (b@) 12 + -4 and ;
: (copy-header) ( header -- ) dup 8 + (b@) 0 =if drop ;; then (copy-at) @ >r
  0 r !  dup 4 + @ r 4 + !  dup 8 + r 8 + over (b@) 1+ cmove
  r 9 + r 8 + (b@) (bucket) (chain-end) r swap !  (copy-size) r> + (copy-at) ! ;
: (make-buckets) ( -- ) (buckets) (buckets#) cells erase (copies) @ (copy-at) !
  (lib-head) @ repeat dup 0 =if drop -1 (buckets-made) ! ;; then dup (copy-header) @ again ;
| ( -- ) the block for the library's chain, taken once it is complete.
: (library-bytes) ( -- n ) 0 (lib-head) @ repeat dup 0 =if drop ;; then dup (copy-size) rot + swap @ again ;
: (bucket-library) ( -- ) (library-bytes) 1 (crt-malloc) cinvoke (copies) ! ;
| ( len -- f ) true for a length the indexes do not take: 0, or past 255.
: (unindexed?) dup 0 =if drop -1 ;; then 255 >if -1 ;; then 0 ;
: (walk-lib) ( addr len -- xt -1 | addr len 0 ) (lib-head) @ (find-chain) ;
: (find-lib) ( addr len -- xt -1 | addr len 0 ) (copies) @ 0 =if (walk-lib) ;; then
  dup (unindexed?) 0 <>if (walk-lib) ;; then
  (buckets-made) @ 0 =if (make-buckets) then 2dup (bucket) @ (find-chain) ;
| The forth vocabulary itself is searched through the optimizer's index
| when that library is loaded, which answers as `find` does for a name of
| 1 to 255 bytes; any other length, and a session without the optimizer,
| walks the chain.  (indexed-find) is opt-find or find by its xt, so that
| the carry it leaves is the one tested.
: (indexed-find-xt) ( -- xt ) s" opt-find" find ?if ;; then 2drop s" find" find ?if ;; then 2drop 0 ;
" (indexed-find)" (create) -5 allot (indexed-find-xt) last @ 4 + !
: (walk-forth) ( addr len -- xt -1 | addr len 0 ) find ?if -1 ;; then 0 ;
: (find-forth) ( addr len -- xt -1 | addr len 0 ) dup (unindexed?) 0 <>if (walk-forth) ;; then
  (indexed-find) ?if -1 ;; then 0 ;
| The index follows the forth chain's head; once words are forgotten the
| next header made may take the address of the head it last saw, so a
| search right after forgetting lets it see the shorter chain first.
: (index-forgotten) ( -- ) s" (index-forgotten)" (find-forth) 0 =if 2drop ;; then drop ;
: (find-in) ( addr len wid -- xt -1 | addr len 0 ) dup (forth-head) =if drop (find-lib) 0 =if
  (find-forth) ;; then -1 ;; then @ (find-chain) ;
| The search order: up to eight word lists, the first searched first.
create (order) (forth-head) , 7 cells allot  variable (order#)  1 (order#) !
variable (order-i)
: (order-end?) ( -- f ) (order-i) @ (order#) @ <if 0 ;; then -1 ;
: (find-next) ( addr len -- xt -1 | addr len 0 ) (order-i) @ cells (order) + @ (find-in) (order-i) @ 1+ (order-i) ! ;
: (find1) ( addr len -- xt -1 | addr len 0 ) 0 (order-i) ! repeat (order-end?) 0 <>if 0 ;; then
  (find-next) 0 <>if -1 ;; then again ;
| Names are found whatever their case: a name not found as written is
| looked up again in lower case, and definitions are named in lower case.
here 256 allot constant (name-buffer)
: (lower) ( char -- char' ) dup 'A <if ;; then dup 'Z >if ;; then 32 + ;
: (lowercase) ( addr len -- addr' len ) 255 min dup >r (name-buffer) swap
  repeat >r over (b@) (lower) over c! 1+ swap 1+ swap r> until 2drop (name-buffer) r> ;
: (lowercase0) ( addr len -- addr' len ) dup 0 =if ;; then (lowercase) ;
| ( addr len -- f ) true when (lowercase0) makes another name of it: one
| longer than 255 bytes or with a capital letter.  Else looking it up in
| lower case would only repeat the search that just failed.
: (capital?) ( char -- f ) dup 'A <if drop 0 ;; then 'Z >if 0 ;; then -1 ;
: (folds?) ( addr len -- f ) dup 255 >if 2drop -1 ;; then
  repeat dup 0 =if 2drop 0 ;; then over (b@) (capital?) 0 <>if 2drop -1 ;; then 1- swap 1+ swap again ;
: (lookup) ( addr len -- xt -1 | addr len 0 ) (find1) 0 <>if -1 ;; then 2dup (folds?) 0 =if 0 ;; then
  2dup (lowercase0) (find1) 0 <>if >r 2drop r> -1 ;; then 2drop 0 ;

| ---- Laying code ----------------------------------------------------------------
| Every definition is laid through the code generator of lib/optimizer.fs
| when that library is loaded (see "The optimizer"), else through the plain
| forms here: a call, a literal, `;;` and branches of raw bytes.  Raw bytes
| of the library's own (loops, the return stack words, strings) follow
| (flush), which hands the generator's pending state over first, and a
| place raw code jumps to is a (landing).
variable state
: (opt-xt) ( addr len -- xt|0 ) find ?if ;; then 2drop 0 ;
" opt-compile," (opt-xt) constant (opt-compile,)
" opt-literal" (opt-xt) constant (opt-literal)
" opt-flush" (opt-xt) constant (opt-flush)
" opt-exit" (opt-xt) constant (opt-exit)
" opt-if" (opt-xt) constant (opt-if)
" opt-ahead" (opt-xt) constant (opt-ahead)
" opt-then" (opt-xt) constant (opt-then)
" opt-begin" (opt-xt) constant (opt-begin)
" opt-until" (opt-xt) constant (opt-until)
" opt-again" (opt-xt) constant (opt-again)
" opt-compare-form" (opt-xt) constant (opt-compare-form)
" opt-zero-form" (opt-xt) constant (opt-zero-form)
: (raw) ( -- ) -1 (laid-raw) ! ;
| The plain forms.  A branch is test eax, eax; lodsd; jz or jmp with a
| 32-bit displacement; an orig is the address of that displacement.
: (resolve) ( addr -- ) here over 4 + - swap ! (raw) ;
: (jz,) ( -- addr ) $c085 2, $ad 1, $840f 2, here 0 , ;
: (jmp,) ( -- addr ) $e9 1, here 0 , ;
: (jz-back,) ( dest -- ) $c085 2, $ad 1, $840f 2, here 4 + - , ;
: (jmp-back,) ( dest -- ) $e9 1, here 4 + - , ;
| The seam.
: compile, ( xt -- ) (opt-compile,) 0 =if compile ;; then (opt-compile,) execute ;
: (literal,) ( x -- ) (opt-literal) 0 =if m: literal ;; then (opt-literal) execute ;
: (exit,) ( -- ) (opt-exit) 0 =if m: ;; ;; then (opt-exit) execute ;
: (flush) ( -- ) (opt-flush) 0 =if ;; then (opt-flush) execute ;
: (landing) ( -- ) (raw) (opt-begin) 0 =if ;; then (opt-begin) execute drop ;
: (land) ( addr -- ) (resolve) (landing) ;
: (if,) ( -- orig ) (opt-if) 0 =if (jz,) ;; then (opt-if) execute ;
: (ahead,) ( -- orig ) (opt-ahead) 0 =if (flush) (jmp,) ;; then (opt-ahead) execute ;
: (then,) ( orig -- ) (opt-then) 0 =if (resolve) ;; then (opt-then) execute ;
: (begin,) ( -- dest ) (opt-begin) 0 =if (raw) here ;; then (opt-begin) execute ;
: (until,) ( dest -- ) (opt-until) 0 =if (jz-back,) ;; then (opt-until) execute ;
: (again,) ( dest -- ) (opt-again) 0 =if (jmp-back,) ;; then (opt-again) execute ;
| ( xt cc -- ) a compare the generator fuses with a branch: `a b < if`.
: (compare-row) (opt-compare-form) 0 =if 2drop ;; then (opt-compare-form) execute drop ;
: (zero-row) (opt-zero-form) 0 =if 2drop ;; then (opt-zero-form) execute drop ;
| ( -- flag ) true when definitions are laid through the optimizer.
: optimized? ( -- flag ) (opt-compile,) 0 =if 0 ;; then -1 ;
' = 4 (compare-row)  ' <> 5 (compare-row)  ' < $c (compare-row)  ' > $f (compare-row)
' u< 2 (compare-row)  ' u> 7 (compare-row)
' 0= 4 (zero-row)  ' 0<> 5 (zero-row)  ' 0< $c (zero-row)  ' 0> $f (zero-row)

| ---- Headers --------------------------------------------------------------------
| The definition being compiled: its header, unlinked until `;` (so that
| the name finds the older word meanwhile), and its xt.  (def-here) and
| (def-hp) are where code and header space stood before it, given back
| when the definition is abandoned.
variable (latest)  variable (latest-xt)  variable (def-here)  variable (def-hp)
| A library word of the same name is hidden when a program redefines it.
: (hide-library-word) ( addr len -- ) (find-lib) 0 =if 2drop ;; then
  0 (buckets-made) !  (lib-head) @ repeat dup 0 =if 2drop ;; then 2dup 4 + @ =if nip 8 + 0 swap c! ;; then @ again ;
: (header) ( addr len -- ) dup 0 =if -16 throw then (lowercase) 2dup (hide-library-word) (create) ;
: (named) ( -- addr len ) parse-name dup 0 =if -16 throw then ;
| A new word first makes sure of its room (see "Room beyond the arena"): a
| header, and room-low bytes for its code, grown into when need be.  The
| check comes before the definition opens, while here may still move.
: (new-name) ( "name" -- addr len ) (named) 0 room-check ;
| The data field of a created word (xt + 5) is aligned.
: (align-body) here 5 + aligned 5 - here - allot ;
: (created) ( addr len -- ) (align-body) (header) last @ (latest) ! last @ 4 + @ dup (latest-xt) ! (clear-flags) ;
variable (defining)
: (start-definition) ( -- ) here (def-here) ! (header-ptr) @ (def-hp) ! -1 (defining) ! -1 (definition-open) ! -1 state ! ;
55 constant (colon-tag)
: (colon) ( "name" -- colon-sys ) (new-name) (start-definition) (created) -5 allot here (latest-xt) !
  (raw) (latest) @ @ last ! (colon-tag) ;
: :noname ( -- xt colon-sys ) 0 room-check (start-definition) 0 (latest) ! here dup (latest-xt) ! (clear-flags) (raw)
  here (colon-tag) ;
: (reveal) ( -- ) (latest) @ 0 =if ;; then (latest) @ last ! ;
: (end-definition) ( -- ) 0 state ! 0 (defining) ! 0 (definition-open) ! ;
: (semicolon) ( colon-sys -- ) (colon-tag) <>if -22 throw ;; then (exit,) (reveal) (end-definition) ;
| After an error inside a definition nothing of it stays: its header was
| never linked, and code and header space go back where they were.
: (abandon-definition) ( -- ) (defining) @ 0 =if 0 state ! ;; then (end-definition)
  (def-here) @ h0 ! last @ (def-hp) @ u< 0 <>if (def-hp) @ (header-ptr) ! then ;
: immediate ( -- ) (immediate-flag) (latest-xt) @ (set-flags) ;
: recurse ( -- ) (latest-xt) @ compile, ;
: (create-word) ( "name" -- ) (new-name) (created) ;
: >body ( xt -- addr ) 5 + ;
: (std-variable) ( "name" -- ) (create-word) 0 , ;
: 2variable ( "name" -- ) (create-word) 0 , 0 , ;
| allot grows the room for what it reserves, as the room's allot does, and
| throws -8 for more than code space can still give, where the room's would
| lay on into the guard page.  `,` and `c,` check nothing: every check
| leaves at least room-low bytes after here, and a program that lays more
| than that with them alone reaches `code space full` at the room's end.
: (std-allot) ( n -- ) dup 0 >if dup room-check dup room-left >if -8 throw then then (room-allot) ;
: buffer: ( u "name" -- ) (create-word) (std-allot) ;

| ---- The interpreter ------------------------------------------------------------
| (token) and (token#): the token being interpreted, named by the reports.
variable (token)  variable (token#)
: (check-stack) ( -- ) (sp@) (s0) 4 - >if -4 throw ;; then (sp@) (stack-floor) @ <if -3 throw then ;
| A word the interpreter runs finds the engine's parse position at >in, so
| that the native words that parse (LoadLibraryAs and the like) read the
| standard source; what they take is taken from it too.
variable (in-set)
: (sync-in) ( -- ) (at) dup (in-ptr) ! (in-set) ! (src) @ (src#) @ + (line-end) ! ;
: (sync-back) ( -- ) (in-ptr) @ (in-set) @ =if ;; then (in-ptr) @ (src) @ - >in ! ;
: (execute-word) ( xt -- ) dup (compile-only-flag) (flag?) 0 <>if drop -14 throw ;; then (sync-in) execute (sync-back) ;
: (compile-word) ( xt -- ) dup (immediate-flag) (flag?) 0 <>if execute ;; then compile, ;
: (number) ( addr len -- ) (number?) dup 0 =if drop -13 throw ;; then state @ 0 =if drop ;; then
  1 =if (literal,) ;; then swap (literal,) (literal,) ;
: (interpret-token) ( addr len -- ) 2dup (token#) ! (token) ! (lookup) 0 =if (number) ;; then
  state @ 0 =if (execute-word) ;; then (compile-word) ;
: (interpret) ( -- ) repeat parse-name dup 0 =if 2drop ;; then (interpret-token) (check-stack) again ;
: [ ( -- ) 0 state ! ;
: (right-bracket) ( -- ) -1 state ! ;
: literal ( x -- ) (literal,) ;
: 2literal ( x1 x2 -- ) swap (literal,) (literal,) ;
: (tick) ( "name" -- xt ) (named) (lookup) 0 =if (token#) ! (token) ! -13 throw then ;
: ['] ( "name" -- ) (tick) (literal,) ;
: [compile] ( "name" -- ) (tick) compile, ;
| A word whose action depends on state (s" ." to ...) is postponed as its
| compiling action: it runs with state set, whatever state is then.
32 constant (state-flag)
: (compiling) ( xt -- ) state @ >r -1 state ! execute r> state ! ;
: postpone ( "name" -- ) (tick) dup (state-flag) (flag?) 0 <>if (literal,) ['] (compiling) compile, ;; then
  dup (immediate-flag) (flag?) 0 <>if compile, ;; then (literal,) ['] compile, compile, ;
: char ( "c" -- char ) (named) drop (b@) ;
: [char] ( "c" -- ) char (literal,) ;
: (kind) ( xt -- xt 1 | xt -1 ) dup (immediate-flag) (flag?) 0 <>if 1 ;; then -1 ;
: (std-find) ( c-addr -- c-addr 0 | xt 1 | xt -1 ) dup count (lookup) 0 =if 2drop 0 ;; then nip (kind) ;
: (exit) ( -- ) (exit,) ;

| ---- Sources --------------------------------------------------------------------
| A source is ten cells: the line, >in, source-id, the line count, and
| for a file the block holding its text (from malloc), the next line's
| address, the text's end and the file's name.  evaluate and the file words push the
| current source on a stack of them and pop it when done, whatever ended
| the inner source.
variable (file-block)  variable (next-line)  variable (text-end)
variable (file-name)  variable (file-name#)
create (sources) 10 32 * cells allot
variable (source-depth)
: (save-cells) ( addr -- addr' ) (src) @ over ! 4 + (src#) @ over ! 4 + >in @ over ! 4 + (source-id) @ over ! 4 +
  (line#) @ over ! 4 + (file-block) @ over ! 4 + (next-line) @ over ! 4 + (text-end) @ over ! 4 + (file-name) @ over ! 4 + (file-name#) @ over ! 4 + ;
: (load-cells) ( addr -- ) dup @ (src) ! 4 + dup @ (src#) ! 4 + dup @ >in ! 4 + dup @ (source-id) ! 4 +
  dup @ (line#) ! 4 + dup @ (file-block) ! 4 + dup @ (next-line) ! 4 + dup @ (text-end) ! 4 + dup @ (file-name) ! 4 + @ (file-name#) ! ;
: (source-frame) ( n -- addr ) 40 * (sources) + ;
: (push-source) ( -- ) (source-depth) @ dup 31 >if -52 throw then (source-frame) (save-cells) drop
  (source-depth) @ 1+ (source-depth) ! 0 (file-block) ! ;
| The engine's parse position follows the source popped back: a native
| word run in the inner source moved it there.
: (pop-source) ( -- ) (source-depth) @ 1- dup (source-depth) ! (source-frame) (load-cells)
  (src) @ >in @ + (in-ptr) ! ;
| The place an error came from, kept by the innermost source it ended.
variable (error-kept)  variable (error-line)  variable (error-id)
here 128 allot constant (error-token)  variable (error-token#)
here 256 allot constant (error-file)  variable (error-file#)
| The innermost source an error ends keeps its place; a catch of the
| program's that takes the error forgets it.
: (keep-error) ( n -- n ) (error-kept) @ 0 <>if ;; then -1 (error-kept) ! (line#) @ (error-line) ! (source-id) @ (error-id) !
  (token) @ (error-token) (token#) @ 128 min dup (error-token#) ! (cmove)
  (file-name) @ (error-file) (file-name#) @ 256 min dup (error-file#) ! (cmove) ;
| The console line: bytes from key up to a line feed or a carriage return;
| a line feed right after a carriage return ends nothing.
here 4096 allot constant (tib)
variable (after-cr)
: (line-end?) ( char -- char f ) dup 13 =if -1 (after-cr) ! -1 ;; then dup 10 =if (after-cr) @ 0 (after-cr) !
  0 <>if drop key (line-end?) ;; then -1 ;; then 0 (after-cr) ! 0 ;
: (keep-byte) ( char -- ) (src#) @ 4096 <if (tib) (src#) @ + c! (src#) @ 1+ (src#) ! ;; then drop ;
| key gives -1 when the input has ended under a host's own evaluation: the
| evaluation is left as bye leaves it.
: (key) ( -- char ) key dup -1 =if (std-bye) then ;
: (read-console-line) ( -- ) repeat (key) (line-end?) 0 <>if drop ;; then (keep-byte) again ;
: (refill-console) ( -- -1 ) (tib) (src) ! 0 (src#) ! 0 >in ! (read-console-line) (line#) @ 1+ (line#) ! -1 ;
| A file's line: up to the next line feed of its text, a carriage return
| before it cut off.
: (line-done?) ( addr -- addr f ) dup (text-end) @ <if dup (b@) 10 = ;; then -1 ;
: (scan-line) ( addr -- end ) repeat (line-done?) 0 <>if ;; then 1+ again ;
: (cr-trim) ( addr len -- addr len' ) dup 0 =if ;; then 2dup + 1- (b@) 13 =if 1- then ;
: (refill-file) ( -- f ) (next-line) @ dup (text-end) @ u< 0 =if drop 0 ;; then
  dup (src) ! dup (scan-line) dup 1+ (next-line) ! over - (cr-trim) (src#) ! drop 0 >in ! (line#) @ 1+ (line#) ! -1 ;
: refill ( -- f ) (source-id) @ 0 =if (refill-console) ;; then (source-id) @ -1 =if 0 ;; then (refill-file) ;
| save-input: the line, >in, the line count and a file's next line.  Input
| is restored only into the source it was saved from.
: save-input ( -- x1 .. x6 6 ) (src) @ (src#) @ >in @ (line#) @ (next-line) @ (source-id) @ 6 ;
: restore-input ( x1 .. x6 6 -- flag ) dup 6 <>if dup 1 <if drop -1 ;; then repeat nip until -1 ;; then drop
  dup (source-id) @ <>if drop 2drop 2drop 2drop -1 ;; then drop
  (next-line) ! (line#) ! >in ! (src#) ! (src) ! 0 ;

| ---- Files ----------------------------------------------------------------------
| Through the C library: libc on Linux, msvcrt on Windows, whichever the
| loader finds.  A file id is the C library's FILE pointer; an ior is 0,
| or -512 less errno.
" libc.so.6" LoadLibraryAs (libc-linux)
" msvcrt.dll" LoadLibraryAs (libc-windows)
(libc-linux) @ (libc-windows) @ or variable, (libc)
(libc) " fopen" MapFunctionAs (fopen)
(libc) " fclose" MapFunctionAs (fclose)
(libc) " fread" MapFunctionAs (fread)
(libc) " fwrite" MapFunctionAs (fwrite)
(libc) " fgets" MapFunctionAs (fgets)
(libc) " fseek" MapFunctionAs (fseek)
(libc) " ftell" MapFunctionAs (ftell)
(libc) " fflush" MapFunctionAs (fflush)
(libc) " ferror" MapFunctionAs (ferror)
(libc) " remove" MapFunctionAs (remove)
(libc) " rename" MapFunctionAs (rename)
(libc) " strlen" MapFunctionAs (strlen)
(libc) " malloc" MapFunctionAs (malloc)
(libc) " realloc" MapFunctionAs (realloc)
(libc) " free" MapFunctionAs (free)
(libc) " __errno_location" MapFunctionAs (errno-linux)
(libc) " _errno" MapFunctionAs (errno-windows)
(errno-linux) @ (errno-windows) @ or variable, (errno-at)
(libc) " fileno" MapFunctionAs (fileno)
(libc) " ftruncate" MapFunctionAs (ftruncate-linux)
(libc) " _chsize" MapFunctionAs (chsize-windows)
(ftruncate-linux) @ (chsize-windows) @ or variable, (truncate)
: (ior) ( -- ior ) 0 (errno-at) cinvoke @ -512 swap - ;
: (ior?) ( result -- ior ) 0 <>if (ior) ;; then 0 ;
| File names become C strings in two buffers of their own.
here 1024 allot constant (zname1)  here 1024 allot constant (zname2)
: (z) ( addr len cell -- z ) @ swap 1023 min 2dup + >r over >r (cmove) r> 0 r> c! ;
create (zbuffers) (zname1) , (zname2) ,
: (zname) ( addr len -- z ) (zbuffers) (z) ;
: (zname2) ( addr len -- z ) (zbuffers) 4 + (z) ;
0 constant r/o  1 constant w/o  2 constant r/w
: bin ( fam -- fam ) ;
create (open-modes) $6272 , $6277 , $622b72 ,      | rb wb r+b
create (create-modes) $6277 , $6277 , $622b77 ,    | wb wb w+b
: (open-with) ( addr len fam modes -- fid ior ) >r 3 and 4 * r> + >r (zname) r> 2 (fopen) cinvoke
  dup 0 =if (ior) ;; then 0 ;
: open-file ( addr len fam -- fid ior ) (open-modes) (open-with) ;
: create-file ( addr len fam -- fid ior ) (create-modes) (open-with) ;
: close-file ( fid -- ior ) 1 (fclose) cinvoke (ior?) ;
: delete-file ( addr len -- ior ) (zname) 1 (remove) cinvoke (ior?) ;
: rename-file ( addr1 len1 addr2 len2 -- ior ) (zname2) >r (zname) r> 2 (rename) cinvoke (ior?) ;
: flush-file ( fid -- ior ) 1 (fflush) cinvoke (ior?) ;
variable (fid)
: read-file ( addr len fid -- len' ior ) (fid) ! 1 swap (fid) @ 4 (fread) cinvoke (fid) @ 1 (ferror) cinvoke (ior?) ;
: write-file ( addr len fid -- ior ) (fid) ! dup >r 1 swap (fid) @ 4 (fwrite) cinvoke r> <>if (ior) ;; then 0 ;
create (newline) 10 ,
: write-line ( addr len fid -- ior ) dup >r write-file dup 0 <>if r> drop ;; then drop (newline) 1 r> write-file ;
| ( addr len -- len' ) without the line feed, and a carriage return before it.
: (chomp) ( addr len -- len' ) dup 0 =if nip ;; then 2dup + 1- (b@) 10 =if 1- then (cr-trim) nip ;
: read-line ( addr len fid -- len' flag ior ) (fid) ! over swap 1+ (fid) @ 3 (fgets) cinvoke 0 =if
  drop 0 0 (fid) @ 1 (ferror) cinvoke (ior?) ;; then dup 1 (strlen) cinvoke (chomp) -1 0 ;
: file-position ( fid -- ud ior ) 1 (ftell) cinvoke dup -1 =if 0 (ior) ;; then 0 0 ;
: reposition-file ( ud fid -- ior ) >r drop r> swap 0 3 (fseek) cinvoke (ior?) ;
: file-size ( fid -- ud ior ) dup file-position 2drop >r dup 0 2 3 (fseek) cinvoke drop
  dup 1 (ftell) cinvoke swap r> 0 rot reposition-file drop 0 0 ;
: resize-file ( ud fid -- ior ) dup flush-file drop 1 (fileno) cinvoke swap drop swap 2 (truncate) cinvoke (ior?) ;
: file-status ( addr len -- x ior ) r/o open-file dup 0 <>if nip 0 swap ;; then drop close-file drop 0 0 ;
| Memory from the C library's heap.
: allocate ( u -- addr ior ) 1 (malloc) cinvoke dup 0 =if -59 ;; then 0 ;
: free ( addr -- ior ) 1 (free) cinvoke drop 0 ;
: resize ( addr u -- addr' ior ) over >r 2 (realloc) cinvoke dup 0 =if drop r> -61 ;; then r> drop 0 ;

| An included file is read whole into a block from malloc: its name, then
| its text, interpreted a line at a time.
: (close-file-source) ( -- ) (source-id) @ close-file drop (file-block) @ free drop 0 (file-block) ! ;
: (close-source) ( -- ) (source-id) @ 0 >if (close-file-source) then ;
: (close-all) ( -- ) repeat (source-depth) @ 0; drop (close-source) (pop-source) again ;
| ( xt -- ) runs xt with the source just pushed, pops it, passes any throw on.
: (run-source) ( xt -- ) (catch) dup 0 <>if (keep-error) then (close-source) (pop-source) throw ;
: catch ( i*x xt -- j*x 0 | i*x n ) (catch) dup 0 =if ;; then 0 (error-kept) ! ;
: evaluate ( i*x addr len -- j*x ) (push-source) (src#) ! (src) ! 0 >in ! -1 (source-id) ! 0 (line#) !
  ['] (interpret) (run-source) ;

: (interpret-file) ( -- ) repeat refill 0; drop (interpret) again ;
variable (name-kept)  variable (name-kept#)
: (rest-size) ( fid -- u ) dup file-size drop drop swap file-position drop drop - ;
: (read-text) ( fid -- ) dup (rest-size) dup (name-kept#) @ + 1 + allocate 0 <>if -59 throw then
  (file-block) ! (name-kept) @ (file-block) @ (name-kept#) @ (cmove)
  (file-block) @ dup (file-name) ! (name-kept#) @ dup (file-name#) ! + dup (next-line) !
  swap rot read-file drop (next-line) @ + (text-end) ! ;
: include-file ( i*x fid -- j*x ) (push-source) dup (source-id) ! 0 (line#) ! 0 (src#) ! 0 >in !
  ['] (read-text) (catch) dup 0 <>if (source-id) @ close-file drop (pop-source) throw then drop
  ['] (interpret-file) (run-source) ;
| The names of the files included so far, for required: a list of
| blocks from malloc, each the link, the length and the name.
variable (included-names)
: (remember) ( addr len -- ) dup 8 + allocate 0 <>if drop 2drop ;; then (included-names) @ over ! dup (included-names) !
  4 + 2dup ! 4 + swap (cmove) ;
: (included?) ( addr len -- f ) (included-names) @ repeat dup 0 =if nip nip ;; then >r 2dup r 8 + r 4 + @
  compare 0 =if r> drop 2drop -1 ;; then r> @ again ;
: included ( i*x addr len -- j*x ) 2dup (remember) 2dup (name-kept#) ! (name-kept) ! r/o open-file 0 <>if drop
  (name-kept) @ (token) ! (name-kept#) @ (token#) ! -38 throw ;; then include-file ;
: (std-include) ( i*x "name" -- j*x ) (named) included ;
: required ( i*x addr len -- j*x ) 2dup (included?) 0 <>if 2drop ;; then included ;
: require ( i*x "name" -- j*x ) (named) required ;

| ---- Reports --------------------------------------------------------------------
| Each throw code's text, in a list: the link, the code, a counted text.
variable (messages)
: (msg) ( n "text" -- ) here (messages) @ , (messages) ! , 10 parse dup 1, here swap dup allot cmove ;
-1 (msg) aborted
-2 (msg) aborted
-3 (msg) stack overflow
-4 (msg) stack underflow
-5 (msg) return stack overflow
-6 (msg) return stack underflow
-7 (msg) do-loops nested too deeply during execution
-8 (msg) dictionary overflow
-9 (msg) invalid memory address
-10 (msg) division by zero
-11 (msg) result out of range
-12 (msg) argument type mismatch
-13 (msg) undefined word
-14 (msg) interpreting a compile-only word
-15 (msg) invalid FORGET
-16 (msg) attempt to use zero-length string as a name
-17 (msg) pictured numeric output string overflow
-18 (msg) parsed string overflow
-19 (msg) definition name too long
-20 (msg) write to a read-only location
-21 (msg) unsupported operation
-22 (msg) control structure mismatch
-23 (msg) address alignment exception
-24 (msg) invalid numeric argument
-25 (msg) return stack imbalance
-26 (msg) loop parameters unavailable
-27 (msg) invalid recursion
-28 (msg) user interrupt
-29 (msg) compiler nesting
-30 (msg) obsolescent feature
-31 (msg) >BODY used on non-CREATEd definition
-32 (msg) invalid name argument
-33 (msg) block read exception
-34 (msg) block write exception
-35 (msg) invalid block number
-36 (msg) invalid file position
-37 (msg) file I/O exception
-38 (msg) non-existent file
-39 (msg) unexpected end of file
-40 (msg) invalid BASE for floating point conversion
-41 (msg) loss of precision
-42 (msg) floating-point divide by zero
-43 (msg) floating-point result out of range
-44 (msg) floating-point stack overflow
-45 (msg) floating-point stack underflow
-46 (msg) floating-point invalid argument
-47 (msg) compilation word list deleted
-48 (msg) invalid POSTPONE
-49 (msg) search-order overflow
-50 (msg) search-order underflow
-51 (msg) compilation word list changed
-52 (msg) control-flow stack overflow
-53 (msg) exception stack overflow
-54 (msg) floating-point underflow
-55 (msg) floating-point unidentified fault
-56 (msg) QUIT
-57 (msg) exception in sending or receiving a character
-58 (msg) [IF], [ELSE], or [THEN] exception
-59 (msg) ALLOCATE
-60 (msg) FREE
-61 (msg) RESIZE
-62 (msg) CLOSE-FILE
-63 (msg) CREATE-FILE
-64 (msg) DELETE-FILE
-65 (msg) FILE-POSITION
-66 (msg) FILE-SIZE
-67 (msg) FILE-STATUS
-68 (msg) FLUSH-FILE
-69 (msg) OPEN-FILE
-70 (msg) READ-FILE
-71 (msg) READ-LINE
-72 (msg) RENAME-FILE
-73 (msg) REPOSITION-FILE
-74 (msg) RESIZE-FILE
-75 (msg) WRITE-FILE
-76 (msg) WRITE-LINE
-77 (msg) Malformed xchar
-78 (msg) SUBSTITUTE
-79 (msg) REPLACES
| ( n -- entry|0 )
: (message) (messages) @ repeat dup 0 =if nip ;; then 2dup 4 + @ =if nip ;; then @ again ;
| ( n -- ) the decimal number without the blank after it.
: (.digits) ( u -- ) dup 9 >if dup 10 / (.digits) then 10 mod '0 + emit ;
: (.decimal) base @ >r decimal dup 0 <if '- emit negate then (.digits) r> base ! ;
| The place: the file and line, or the console's line counted from the
| start of the standard interpreter, or the text under evaluate.
: (.where) ( -- ) (error-id) @ 0 =if ." line " (error-line) @ (.decimal) ." : " ;; then
  (error-id) @ -1 =if ." evaluated text: " ;; then
  (error-file) (error-file#) @ type ': emit (error-line) @ (.decimal) ." : " ;
variable (abort-text)  variable (abort-text#)
: (.token) ( -- ) ." : " (error-token) (error-token#) @ type ;
: (.named) ( n -- ) dup -13 =if drop (.token) ;; then dup -14 =if drop (.token) ;; then -38 =if (.token) then ;
: (report) ( n -- ) dup -2 =if drop (abort-text) @ (abort-text#) @ type cr ;; then
  (.where) dup (message) dup 0 =if drop ." exception " (.decimal) cr ;; then 8 + count type (.named) cr ;

| ---- The standard interpreter's loop ------------------------------------------
| quit: lines from the console until the input ends.  Every line runs
| under a catch; an error reports itself and does what abort does (both
| stacks emptied, the definition being compiled abandoned, every included
| file closed, the rest of the line dropped).
-4095 constant (to-native)   | thrown by `native`
: (console) ( -- ) (close-all) 0 (source-id) ! (tib) (src) ! 0 (src#) ! 0 >in ! ;
: (after-error) ( -- ) 0 (error-kept) ! (abandon-definition) (console) ;
: (error) ( n -- ) (keep-error) dup -56 =if drop (after-error) ;; then dup -1 =if drop (after-error) reset ;; then
  (report) (after-error) reset ;
: (line) ( -- native? ) ['] (interpret) (catch) dup 0 =if ;; then dup (to-native) =if drop -1 ;; then (error) 0 ;
variable (standard-on)
| The rest of the console line goes to the native interpreter.
| At the console the rest of the line goes to the native interpreter; in a
| string the native interpreter was evaluating (the library included from
| inside a session), its place in that string comes back.
variable (native-in)  variable (native-end)
: (hand-over) ( -- ) 0 (standard-on) ! 0 (error-kept) ! (forth-head) (vars) 24 + !
  (source-end) @ 0 =if (at) (in-ptr) ! (src) @ (src#) @ + (line-end) ! ;; then
  (native-in) @ (in-ptr) ! (native-end) @ (line-end) ! ;
| (quit) keeps the return stack pointer it starts with, for quit.
variable (quit-rp)
: (quit) ( -- ) [ $2589 2, (quit-rp) , ]     | mov [quit-rp], esp
  repeat refill drop (line) 0 <>if (hand-over) ;; then again ;
| quit leaves the data stack as it is: the return stack is cut back to
| (quit)'s own and the loop starts again.
: quit ( -- ) 0 (handler) ! 0 (error-kept) ! (abandon-definition) (console)
  [ $258b 2, (quit-rp) , ] (quit) ;           | mov esp, [quit-rp]
: abort ( -- ) -1 throw ;
: native ( -- ) (to-native) throw ;

| ---- The way back after a fault ---------------------------------------------------
| The engine resumes the innermost entry after a fault through the cell
| rescue-resume, with ESP at the entry's rescue frame and the reason in
| ECX (0: `bye` or the end of the input left the session).  (resume) takes
| that cell over: a session leaving, or a fault while the native
| interpreter runs, goes on to the engine's own routine; a fault under the
| standard interpreter makes the console ready as the engine would, and
| comes back into (restart) instead of the native interpreter.
variable (native-resume)
: (restart) ( -- ) (swapped) @ 0 <>if (swap-out) then
  0 (handler) ! 0 (error-kept) ! (after-error) (quit) ;
: (resume)
  [ $c985 2,                          | test ecx, ecx
    $0974 2,                          | jz: leaving
    $3d83 2, (standard-on) , 0 1,     | cmp dword [standard-on], 0
    $1075 2,                          | jne: the standard interpreter
    $05c7 2, (handler) , 0 ,          | mov dword [handler], 0: the frames are gone
    $25ff 2, (native-resume) ,        | jmp [native-resume]
    $be 1, (s0) ,                     | mov esi, s0: an empty stack
    $05c7 2, (source-end) , 0 ,       | the console, a fresh line
    $05c7 2, (in-ptr) , (line-buffer) ,
    $05c7 2, (line-end) , (line-buffer) ,
    $05c7 2, (stack-floor) , (floor0) ,
    $fc 1, $e789 2,                   | cld; mov edi, esp
    $b8 1, (cushion-cell) ,           | mov eax, the cushion's cell
    $b9 1, 512 , $abf3 2,             | mov ecx, 512; rep stosd: the cushion filled again
    $fc244c8d ,                       | lea ecx, [esp - 4]
    $0d89 2, (session-rp) , ]         | mov [session-rp], ecx
  (restart)
  [ $b9 1, 1 ,                        | `native` after a fault: the engine's
    $25ff 2, (native-resume) , ] ;    | own way back into its interpreter
: (install) ( -- ) (rescue-resume) @ ['] (resume) =if ;; then
  (rescue-resume) @ (native-resume) ! ['] (resume) (rescue-resume) ! ;
| A throw no catch takes: reported, and the session goes on as after a fault.
: (abandon) [ $258b 2, (rescue-rp) , $b9 1, 1 , $25ff 2, (rescue-resume) , ] ;
: (uncaught-throw) ( n -- ) dup -1 =if (abandon) ;; then dup -56 =if (abandon) ;; then
  (keep-error) (report) 0 (error-kept) ! (abandon) ;
' (uncaught-throw) (uncaught) !
: (standard) ( -- ) (in-ptr) @ (native-in) ! (line-end) @ (native-end) ! (install) -1 (standard-on) ! 0 (handler) !
  (console) 0 (line#) ! (quit) ;

| ---- Control structures -----------------------------------------------------------
| Each item on the control-flow stack is an address and a tag, checked by
| the word that takes it.
11 constant (orig)  22 constant (dest)  33 constant (do-sys)  44 constant (case-sys)  66 constant (of-sys)
: (expect) ( x tag tag' -- x ) <>if -22 throw then ;
: if ( -- orig ) (if,) (orig) ;
: ahead ( -- orig ) (ahead,) (orig) ;
: then ( orig -- ) (orig) (expect) (then,) ;
: else ( orig -- orig' ) (ahead,) >r (orig) (expect) (then,) r> (orig) ;
: begin ( -- dest ) (begin,) (dest) ;
: until ( dest -- ) (dest) (expect) (until,) ;
: again ( dest -- ) (dest) (expect) (again,) ;
: while ( dest -- orig dest ) (if,) (orig) 2swap ;
: repeat ( orig dest -- ) (dest) (expect) (again,) (orig) (expect) (then,) ;
| The loop's cells on the return stack: the limit plus 2^31, and the index
| less that; the index crosses the limit where that sum overflows.
variable (leaves)
: (do,) $168b 2, $c281 2, $80000000 , $52 1, $d029 2, $50 1, $04468b 3, $08c683 3, ;
: (leave-link) ( addr -- ) (leaves) @ over ! (leaves) ! ;
: do ( -- leaves dest do-sys ) (leaves) @ 0 (leaves) ! (flush) (do,) (landing) here (do-sys) ;
| ?do: cmp eax, [esi]; jne over; lodsd; lodsd; jmp past the loop.
: ?do ( -- leaves dest do-sys ) (leaves) @ 0 (leaves) ! (flush) $063b 2, $0775 2, $adad 2, (jmp,) (leave-link)
  (do,) (landing) here (do-sys) ;
: (resolve-leaves) ( -- ) (leaves) @ repeat dup 0 =if drop (landing) ;; then dup @ swap (resolve) again ;
: (jno-back,) ( dest -- ) $810f 2, here 4 + - , ;
: (loop-end) ( leaves -- ) $08c483 3, (resolve-leaves) (leaves) ! ;    | add esp, 8
: loop ( leaves dest do-sys -- ) (do-sys) (expect) (flush) $2404ff 3, (jno-back,) (loop-end) ;   | inc dword [esp]
: +loop ( leaves dest do-sys -- ) (do-sys) (expect) (flush) $240401 3, $ad 1, (jno-back,) (loop-end) ;  | add [esp], eax
: leave ( -- ) (flush) $08c483 3, (jmp,) (leave-link) ;
: unloop ( -- ) (flush) $08c483 3, ;
: i ( -- ) (flush) $fc4689 3, $fc768d 3, $24048b 3, $04244403 , ;       | [esp] + [esp+4]
: j ( -- ) (flush) $fc4689 3, $fc768d 3, $0824448b , $0c244403 , ;      | [esp+8] + [esp+12]
: >r ( -- ) (flush) $ad50 2, ;
: r> ( -- ) (flush) $04ee83 3, $0689 2, $58 1, ;
: r@ ( -- ) (flush) $fc4689 3, $fc768d 3, $24048b 3, ;
: 2>r ( -- ) (flush) $36ff 2, $50 1, $04468b 3, $08c683 3, ;
: 2r> ( -- ) (flush) $08ee83 3, $044689 3, $58 1, $068f 2, ;
: 2r@ ( -- ) (flush) $08ee83 3, $044689 3, $24048b 3, $0424548b , $1689 2, ;
| case: the chain of the endof jumps under the tag.  of: cmp eax, [esi];
| lodsd; jne to the next of; lodsd.
: case ( -- case-sys ) 0 (case-sys) ;
: of ( case-sys -- case-sys orig of-sys ) (flush) $063b 2, $ad 1, $850f 2, here 0 , $ad 1, (of-sys) ;
: endof ( case-sys orig of-sys -- case-sys ) (of-sys) (expect) >r (case-sys) (expect) (flush) (jmp,) tuck ! (case-sys)
  r> (land) ;
: endcase ( case-sys -- ) (case-sys) (expect) (flush) $ad 1, repeat dup 0 =if drop (landing) ;; then dup @ swap (resolve) again ;
: cs-pick ( ... u -- ... ) 2* 1+ dup >r pick r> pick ;
: cs-roll ( ... u -- ... ) 2* 1+ dup >r roll r> roll ;

| ---- Text in definitions -------------------------------------------------------------
| A string is laid among the code, jumped over.
: (string,) ( addr len -- addr' ) (flush) (jmp,) >r here >r dup allot r swap (cmove) r> r> (land) ;
: sliteral ( addr len -- ) dup >r (string,) (literal,) r> (literal,) ;
| Eight buffers in turn for the strings s" and s\" make while interpreting.
here 2048 allot constant (s-buffers)  variable (s-which)
: (transient) ( addr len -- addr' len ) (s-which) @ 1+ 7 and dup (s-which) ! 256 * (s-buffers) +
  swap 255 min >r tuck r (cmove) r> ;
: (text) ( -- addr len ) '" (std-parse) ;
: (s-quote) ( "text" -- ) (text) state @ 0 =if (transient) ;; then sliteral ;
: (dot-quote) ( "text" -- ) (text) state @ 0 =if type ;; then sliteral ['] type compile, ;
: (counted,) ( addr len -- c-addr ) (flush) (jmp,) >r here >r dup 1, here swap dup allot (cmove) r> r> (land) ;
: (c-quote) ( "text" -- ) (text) state @ 0 =if 255 min dup (word-buffer) c! >r (word-buffer) 1+ r> (cmove) (word-buffer) ;; then
  (counted,) (literal,) ;
here 256 allot constant (escape-buffer)  variable (escape#)
: (put) ( char -- ) (escape#) @ 255 <if (escape-buffer) (escape#) @ + c! (escape#) @ 1+ (escape#) ! ;; then drop ;
: (next) ( -- char ) (left) 1 <if 0 ;; then (at) (b@) (in+) ;
: (hex-escape) ( -- ) (next) (digit) 16 * (next) (digit) + (put) ;
: (escape2) ( char -- ) dup 'q =if drop 34 (put) ;; then dup 'r =if drop 13 (put) ;; then
  dup 't =if drop 9 (put) ;; then dup 'v =if drop 11 (put) ;; then dup 'z =if drop 0 (put) ;; then
  dup 'x =if drop (hex-escape) ;; then (put) ;
: (escape) ( char -- ) dup 'a =if drop 7 (put) ;; then dup 'b =if drop 8 (put) ;; then
  dup 'e =if drop 27 (put) ;; then dup 'f =if drop 12 (put) ;; then dup 'l =if drop 10 (put) ;; then
  dup 'm =if drop 13 (put) 10 (put) ;; then dup 'n =if drop 10 (put) ;; then (escape2) ;
: (escaped-char) ( char -- ) dup 92 <>if (put) ;; then drop (next) (escape) ;
: (parse-escaped) ( -- addr len ) 0 (escape#) ! repeat (left) 1 <if (escape-buffer) (escape#) @ ;; then
  (next) dup '" =if drop (escape-buffer) (escape#) @ ;; then (escaped-char) again ;
: s\" ( "text" -- ) (parse-escaped) state @ 0 =if (transient) ;; then sliteral ;
: .( ( "text" -- ) ') (std-parse) type ;
: (backslash) ( -- ) (src#) @ >in ! ;
: (more-comment?) ( -- f ) (parsed) @ 0 <>if 0 ;; then (source-id) @ 0 >if refill ;; then 0 ;
: (paren) ( "text" -- ) repeat ') (std-parse) 2drop (more-comment?) 0; drop again ;
: (abort-quote) ( flag addr len -- ) rot 0 =if 2drop ;; then (abort-text#) ! (abort-text) ! -2 throw ;
: abort" ( "text" -- ) (text) sliteral ['] (abort-quote) compile, ;

| ---- Defining words ---------------------------------------------------------------
| A constant is laid as code that pushes it: dup; mov eax, x; ret.
: (push-code,) ( x -- ) $fc4689 3, $fc768d 3, $b8 1, , ;
: (code-word) ( "name" -- ) (new-name) (created) -5 allot here (latest-xt) ! (raw) ;
: (std-constant) ( x "name" -- ) (code-word) (push-code,) $c3 1, ;
: 2constant ( x1 x2 "name" -- ) (code-word) swap (push-code,) (push-code,) $c3 1, ;
| (does) and (dodoes), the run times `does>` lays, read off a word laid here.
: (probe-does) create does> drop ;
: (target) ( addr -- target ) dup 1+ @ + 5 + ;
' (probe-does) 5 + (target) constant (does-at)
' (probe-does) 10 + (target) constant (dodoes-at)
: (std-does) ( -- ) (flush) (does-at) compile (dodoes-at) compile (raw) ;
: value ( x "name" -- ) (create-word) (value-flag) (latest-xt) @ (set-flags) , does> @ ;
: 2value ( x1 x2 "name" -- ) (create-word) (2value-flag) (latest-xt) @ (set-flags) , , does> 2@ ;
: (defer-unset) ( -- ) -21 throw ;
: defer ( "name" -- ) (create-word) (defer-flag) (latest-xt) @ (set-flags) ['] (defer-unset) , does> @ execute ;
| ( "name" flags -- addr ) the body of the word named, which must have one of the flags.
: (body-of) ( flags "name" -- addr ) (tick) tuck (flags) and 0 =if drop -32 throw ;; then >body ;
: (store,) ( addr xt -- ) state @ 0 =if execute ;; then swap (literal,) compile, ;
: to ( x "name" -- ) (value-flag) (2value-flag) or (body-of) dup 5 - (2value-flag) (flag?) 0 <>if ['] 2! (store,) ;; then
  ['] ! (store,) ;
: is ( xt "name" -- ) (defer-flag) (body-of) ['] ! (store,) ;
: action-of ( "name" -- xt ) (defer-flag) (body-of) ['] @ (store,) ;
: defer@ ( xt -- xt' ) >body @ ;
: defer! ( xt' xt -- ) >body ! ;
: marker ( "name" -- ) here (header-ptr) @ last @ (create-word) , , , does> dup @ last ! 4 + dup @ (header-ptr) ! 4 + @ h0 !
  (index-forgotten) ;

| ---- Numbers out ------------------------------------------------------------------
here 256 allot 256 + constant (hold-end)  variable (hld)
: <# ( -- ) (hold-end) (hld) ! ;
: hold ( char -- ) (hld) @ 1- dup (hld) ! c! ;
: holds ( addr len -- ) repeat dup 0 =if 2drop ;; then 1- 2dup + (b@) hold again ;
: (ud/mod) ( ud u -- rem ud' ) >r 0 r um/mod r> swap >r um/mod r> ;
: (digit-char) ( n -- char ) dup 9 >if 55 + ;; then '0 + ;
: # ( ud -- ud' ) base @ (ud/mod) rot (digit-char) hold ;
: #s ( ud -- 0 0 ) repeat # 2dup or 0; drop again ;
: #> ( ud -- addr len ) 2drop (hld) @ (hold-end) over - ;
: sign ( n -- ) 0 <if '- hold then ;
: spaces ( n -- ) dup 1 <if drop ;; then repeat space until ;
: u. ( u -- ) 0 <# #s #> type space ;
: .r ( n width -- ) >r dup abs 0 <# #s rot sign #> r> over - spaces type ;
: u.r ( u width -- ) >r 0 <# #s #> r> over - spaces type ;
: d. ( d -- ) tuck dabs <# #s rot sign #> type space ;
: d.r ( d width -- ) >r tuck dabs <# #s rot sign #> r> over - spaces type ;
: ud. ( ud -- ) <# #s #> type space ;
: (dot) ( n -- ) dup abs 0 <# #s rot sign #> type space ;
: ? ( addr -- ) @ (dot) ;

| ---- Conditional text ----------------------------------------------------------------
variable (if-level)
: (next-token) ( -- addr len ) repeat parse-name dup 0 <>if ;; then 2drop refill 0 =if 0 0 ;; then again ;
: (conditional) ( addr len -- more? ) (lowercase)
  2dup s" [if]" compare 0 =if 2drop (if-level) @ 1+ (if-level) ! -1 ;; then
  2dup s" [else]" compare 0 =if 2drop (if-level) @ 1 =if 0 ;; then -1 ;; then
  s" [then]" compare 0 =if (if-level) @ 1- dup (if-level) ! ;; then -1 ;
: (skip-section) ( -- ) 1 (if-level) ! repeat (next-token) dup 0 =if 2drop ;; then (conditional) 0; drop again ;
: [if] ( flag -- ) 0 =if (skip-section) then ;
: [else] ( -- ) (skip-section) ;
: [then] ( -- ) ;
: [defined] ( "name" -- flag ) (named) (lookup) 0 =if 2drop 0 ;; then drop -1 ;
: [undefined] ( "name" -- flag ) [defined] 0= ;

| ---- Word lists -----------------------------------------------------------------------
: forth-wordlist ( -- wid ) (forth-head) ;
: wordlist ( -- wid ) (align) here 0 , ;
: get-current ( -- wid ) (vars) 24 + @ ;
: set-current ( wid -- ) (vars) 24 + ! ;
: get-order ( -- widn .. wid1 n ) (order#) @ dup 0 =if ;; then repeat dup 1- cells (order) + @ swap until (order#) @ ;
: (set-order) ( widn .. wid1 n -- ) dup (order#) ! 0 (order-i) ! repeat >r (order-i) @ cells (order) + !
  (order-i) @ 1+ (order-i) ! r> until ;
: set-order ( widn .. wid1 n -- ) dup -1 =if drop (forth-head) 1 then dup 8 >if -49 throw then
  dup 0 =if (order#) ! ;; then (set-order) ;
: definitions ( -- ) (order) @ set-current ;
: search-wordlist ( addr len wid -- 0 | xt 1 | xt -1 ) >r 2dup r (find-in) 0 <>if r> drop nip nip (kind) ;; then
  2drop (lowercase0) r> (find-in) 0 =if 2drop 0 ;; then (kind) ;
: only ( -- ) -1 set-order ;
: also ( -- ) get-order over swap 1+ set-order ;
: previous ( -- ) get-order nip 1- set-order ;
: (std-forth) ( -- ) get-order nip (forth-head) swap set-order ;
: order ( -- ) get-order repeat swap u. until space get-current u. cr ;

| ---- Tools and the rest ---------------------------------------------------------------
: depth ( -- n ) (sp@) (s0) swap - 4 / 1- ;
: .s ( -- ) depth '< emit dup (.decimal) ." > " dup 1 <if drop ;; then repeat dup pick . until ;
: (.hex2) ( byte -- ) dup 4 >> (digit-char) emit 15 and (digit-char) emit ;
: (.hex8) ( x -- ) dup 24 >> (.hex2) dup 16 >> 255 and (.hex2) dup 8 >> 255 and (.hex2) 255 and (.hex2) ;
: (dump-line) ( addr n -- ) over (.hex8) space repeat over (b@) space (.hex2) 1 /string dup 0 =if 2drop cr ;; then again ;
: dump ( addr n -- ) repeat dup 1 <if 2drop ;; then 2dup 16 min (dump-line) 16 /string again ;
: (.name) ( header -- ) 8 + count type space ;
: (.chain) ( header -- ) repeat dup 0 =if drop ;; then dup 8 + (b@) 0 <>if dup (.name) then @ again ;
: (std-words) ( -- ) (order) @ dup @ (.chain) (forth-head) =if (lib-head) @ (.chain) then cr ;
| see: the word's code, one laid form to a line by its offset: a call or a
| jump with its target's name (or address), a literal, a return, and other
| bytes eight to a line.  The code runs to the next word's or to here, and
| at most 1,024 bytes.
here dup 0 " literal" mfind execute (target) swap h0 ! constant (lit-at)
variable (see-xt)  variable (see-at)  variable (see-end)
: (nearer) ( code -- ) dup (see-xt) @ u> 0 <>if dup (see-end) @ u< 0 <>if dup (see-end) ! then then drop ;
: (ends) ( header -- ) repeat dup 0 =if drop ;; then dup 4 + @ (nearer) @ again ;
: (bound) ( -- ) (see-xt) @ 1024 + (see-end) ! here (nearer)
  (lib-head) @ (ends) (forth-head) @ (ends) (vars) 32 + @ (ends) ;
: (scan) ( xt header -- xt header|0 ) repeat dup 0 =if ;; then 2dup 4 + @ =if ;; then @ again ;
: (.target) ( addr -- ) (lib-head) @ (scan) dup 0 =if drop (forth-head) @ (scan) then
  dup 0 =if drop (vars) 32 + @ (scan) then dup 0 =if drop '$ emit (.hex8) ;; then nip 8 + count type ;
: (left-to-see) ( -- n ) (see-end) @ (see-at) @ - ;
: (see-byte) ( -- byte ) (see-at) @ (b@) ;
: (see-skip) ( n -- ) (see-at) @ + (see-at) ! ;
: (form?) ( -- f ) (left-to-see) 1 <if -1 ;; then (see-byte) dup $e8 = over $e9 = or swap $c3 = or ;
: (see-raw) ( -- ) ." bytes" 8 repeat space '$ emit (see-byte) (.hex2) 1 (see-skip) (form?) 0 <>if drop ;; then until ;
: (see-call) ( -- ) (see-at) @ (target) dup (lit-at) =if drop ." literal " (see-at) @ 5 + @ (dot) 9 (see-skip) ;; then
  ." call " (.target) 5 (see-skip) ;
: (see-form) ( -- ) space space (see-at) @ (see-xt) @ - (.decimal) space
  (see-byte) $c3 =if ." return" 1 (see-skip) ;; then (left-to-see) 5 <if (see-raw) ;; then
  (see-byte) $e9 =if ." jump " (see-at) @ (target) (.target) 5 (see-skip) ;; then
  (see-byte) $e8 =if (see-call) ;; then (see-raw) ;
: (std-see) ( "name" -- ) (named) 2dup ." : " type cr (lookup) 0 =if (token#) ! (token) ! -13 throw ;; then
  dup (see-xt) ! (see-at) ! (bound) repeat (left-to-see) 1 <if ;; then (see-form) cr again ;
variable (accept-at)  variable (accept-max)  variable (accepted)
: (accept-byte) ( char -- ) (accepted) @ (accept-max) @ <if (accept-at) @ (accepted) @ + c! (accepted) @ 1+ (accepted) ! ;; then drop ;
: accept ( addr n -- n' ) (accept-max) ! (accept-at) ! 0 (accepted) !
  repeat key (line-end?) 0 <>if drop (accepted) @ ;; then (accept-byte) again ;
: (environment2) ( addr len -- false | i*x true )
  2dup s" max-char" compare 0 =if 2drop 255 -1 ;; then
  2dup s" max-n" compare 0 =if 2drop $7fffffff -1 ;; then
  2dup s" max-u" compare 0 =if 2drop -1 -1 ;; then
  2dup s" max-d" compare 0 =if 2drop -1 $7fffffff -1 ;; then
  2dup s" max-ud" compare 0 =if 2drop -1 -1 -1 ;; then
  2dup s" return-stack-cells" compare 0 =if 2drop 16384 -1 ;; then
  s" stack-cells" compare 0 =if 500 -1 ;; then 0 ;
: environment? ( addr len -- false | i*x true ) (lowercase)
  2dup s" /counted-string" compare 0 =if 2drop 255 -1 ;; then
  2dup s" /hold" compare 0 =if 2drop 256 -1 ;; then
  2dup s" /pad" compare 0 =if 2drop 1024 -1 ;; then
  2dup s" address-unit-bits" compare 0 =if 2drop 8 -1 ;; then
  2dup s" floored" compare 0 =if 2drop 0 -1 ;; then
  (environment2) ;

| ---- Flags of the library's words ------------------------------------------------------
| ( flag "names" -- ) the rest of the line names words that get the flag.
: (flag-one) ( flag addr len -- flag ) find ?if over swap (set-flags) ;; then type ." ?" cr ;
: (flag-names) ( flag -- ) repeat 32 parse dup 0 =if 2drop drop ;; then (flag-one) again ;
3 (flag-names) (semicolon) recurse (exit) if ahead then else begin until again while repeat
3 (flag-names) do ?do loop +loop leave unloop i j >r r> r@ 2>r 2r> 2r@ case of endof endcase
3 (flag-names) (std-does) abort" sliteral [compile] postpone ['] [char] literal 2literal cs-pick cs-roll
1 (flag-names) [ (s-quote) (dot-quote) (c-quote) s\" .( (backslash) (paren) to is action-of
1 (flag-names) [if] [else] [then] [defined] [undefined]
32 (flag-names) (s-quote) (dot-quote) (c-quote) s\" to is action-of

| ---- The two dialects ------------------------------------------------------------------
| The standard words whose names the native dialect uses for its own take
| their names last, and then every header the library made leaves the
| forth vocabulary for the library's own chain: the native interpreter and
| compiler see the words they saw before the library, and the standard
| interpreter sees the library's first.  `standard` (in the forth
| vocabulary) enters the standard interpreter; `native` leaves it.
: (alias) ( xt addr len -- ) (create) -5 allot last @ 4 + ! ;
: (alias") ( xt char -- ) (name-buffer) c! '" (name-buffer) 1+ c! (name-buffer) 2 (alias) ;
: (aliases) ( -- )
  ['] (colon) s" :" (alias)  ['] (semicolon) s" ;" (alias)  ['] (right-bracket) s" ]" (alias)
  ['] (tick) s" '" (alias)  ['] (std-find) s" find" (alias)  ['] (std-parse) s" parse" (alias)
  ['] (std->number) s" >number" (alias)  ['] (std-variable) s" variable" (alias)
  ['] (std-constant) s" constant" (alias)  ['] (create-word) s" create" (alias)
  ['] (align) s" align" (alias)  ['] (fill) s" fill" (alias)  ['] (cmove) s" cmove" (alias)
  ['] (paren) s" (" (alias)  ['] (backslash) s" \" (alias)  ['] (std-words) s" words" (alias)
  ['] (std-include) s" include" (alias)  ['] (dot-quote) '. (alias")
  ['] (s-quote) 's (alias")  ['] (c-quote) 'c (alias")  ['] (exit) s" exit" (alias)
  ['] (std-does) s" does>" (alias)  ['] (std-see) s" see" (alias)
  ['] (slash-mod) s" /mod" (alias)  ['] (dot) s" ." (alias)  ['] (std-forth) s" forth" (alias)
  ['] (std-bye) s" bye" (alias)  ['] (std-allot) s" allot" (alias) ;
: (oldest) ( -- header ) last @ repeat dup @ (native-top) @ =if ;; then @ again ;
: (splice) ( -- ) (oldest) 0 swap ! last @ (lib-head) ! (native-top) @ last !
  ['] (standard) s" standard" (alias) (bucket-library) ;
| The program's words go into the room from its first line on: here moves
| there before the standard interpreter starts, and after that only grows
| in place, so that an address taken with `here` before an `allot` stays
| the start of what was allotted.  (A move later, once the arena ran low,
| would leave it behind in the arena.)
(aliases) (base0) @ base ! (splice) to-room standard
