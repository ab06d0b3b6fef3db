| standard.fs: Forth 2012 source read and run by Calderwick.
|
|   cat lib/standard.fs prog.fs | calderwick     standard Forth from the start
|   " lib/standard.fs" include                  (with lib/tools.fs) from inside a session
|
| This file is being written; its sections follow in the order they load.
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
| `code space full`, as past the arena's.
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


| ---- The standard outer interpreter -------------------------------------------
