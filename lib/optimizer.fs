| optimizer.fs: an optimizing compiler, loaded as a library.
|
|   cat lib/optimizer.fs program.fs | calderwick     compile the program optimized
|   " lib/optimizer.fs" include                     (with lib/tools.fs) the same, mid-session
|
| Every definition made after loading compiles to straight machine code:
| the start-up text's primitives and short words of your own are laid inline
| instead of called, a literal waits to be fused with the word after it
| (`2 -`, `255 and`, `5 <if`, `v @`), `dup` waits to be cancelled by a pop,
| the item under the top stays in EBX along a straight run (`over +` is
| `mov ebx,eax  mov eax,[esi]  add eax,ebx`), conditionals take 32-bit
| branches, and names are found through a hash index.  Definitions
| compiled before loading keep their code, and a program that does not
| read its own code bytes prints, leaves and reports what it does without
| the library.
|
|   opt-off ( -- )   compile plainly from the next definition on
|   opt-on  ( -- )   optimize again (the state after loading)
|
| The code generator, for libraries that compile on top of it:
|
|   opt-compile, ( xt -- )   a use of the forth word xt: inlined or a call
|   opt-literal  ( x -- )    a literal, kept pending so the next word can fuse
|   opt-flush    ( -- )      pending state laid at here, the flags as plain
|                            code leaves them: raw bytes may follow
|   opt-exit     ( -- )      a path's end, as `;;`: a last call becomes a jump
|   opt-if       ( -- orig ) pops the top; branches forward when it is 0
|   opt-ahead    ( -- orig ) branches forward
|   opt-then     ( orig -- ) the branch lands here (also a native `<if`'s)
|   opt-begin    ( -- dest ) a backward branch lands here
|   opt-until    ( dest -- ) pops the top; branches back when it is 0
|   opt-again    ( dest -- ) branches back
|   opt-find     ( addr len -- xt ), carry clear, or ( addr len -- addr len ),
|                carry set: the forth vocabulary through the index, as `find`
|   opt-start    ( -- )      a definition's code begins at here (after its
|                            header is made): nothing pending
|   opt-end      ( -- )      its end, as `;` lays it: a word of your own
|                            short enough gets a row and is inlined from then on
|
| opt-compile, also lays the macros `1+` `1-` `>r` `r>` `r` by their rows,
| given their xt from mfind; no other macro.
|
| Teaching it a word (see "The form table"):
|
|   opt-form         ( xt handler -- row )  a row whose handler ( row -- ) lays it
|   opt-inline-form  ( xt addr len carry -- row )  laid as a copy of the bytes
|   opt-compare-form ( xt cc -- row )  ( a b -- flag ), -1 when `cmp a,b` meets cc
|   opt-zero-form    ( xt cc -- row )  ( a -- flag ), -1 when `test a,a` meets cc
|
| cc is the low nibble of the x86 condition codes (4 e, 5 ne, $c l, $f g,
| 8 s ...).  A compare row fuses with opt-if and opt-until into one compare
| and branch; anywhere else its flag is made with setcc.
|
| Limits.  A word of your own is laid inline when its body has no branch,
| no macro of its own and no call but one as the last thing laid, was
| compiled by this library, joined the forth vocabulary, and is at most 32
| bytes besides that call.  A header renamed by writing into it is found under
| its old name until the forth chain changes.  The library's helpers have
| names in parentheses.  Numbers below are decimal whatever the base was.
 forth
base @ variable, (obase0)  decimal

| A second load compiles plainly, as the first did, and switches the new
| copy on at its end; every word the first defined stays.
: (quiet-off) s" opt-off" find ?if execute ;; then 2drop ;
(quiet-off)

| ---- The engine's cells and routines ---------------------------------------
| The kernel's variables lie in one block; `last` gives the address of the
| forth chain's head cell within it, the others lie at fixed distances.
last constant (forth-head)
(forth-head) 24 - constant (laid-raw)      | -1: bytes were laid last; 0: a call
(forth-head) 20 - constant (source-end)    | 0: the console; else the string's end
(forth-head) 16 - constant (in-ptr)
(forth-head) 60 + constant (def-open)      | -1 while a definition is open
| ( addr -- target ) the target of the call or jump at addr.
: (target) dup 1+ @ + 5 + ;
| The kernel's `]`, the oldest of that name (a second load finds the first's).
: (oldest]) ( -- header ) 0 (forth-head) repeat @ dup 0 =if drop ;; then
  dup 8 + @ $ffff and $5d01 =if nip dup then again ;
(oldest]) 4 + @ constant (plain])
| The plain compiler loop ends its line with `lodsd lodsd call refill`.
: (find-refill) ( addr -- refill ) repeat dup @ $ffffff and $e8adad =if 2 + (target) ;; then 1+ again ;
(plain]) (find-refill) constant (refill)
| The run times that created words and constants call.
create (probe-var)
0 constant (probe-const)
' (probe-var) (target) constant (var-at)
' (probe-const) (target) constant (const-at)
: (stc) [ $f9 1, ] ;
: (clc) [ $f8 1, ] ;
: (nothing) ;

| ---- Memory of its own ------------------------------------------------------
| The index and the rows of your words live outside code space, from the C
| library's calloc, or on Windows from VirtualAlloc (pages come zeroed).
" libc.so.6" LoadLibraryAs (libc)
" kernel32.dll" LoadLibraryAs (kernel32)
(libc) " calloc" MapFunctionAs (calloc)
(kernel32) " VirtualAlloc" MapFunctionAs (VirtualAlloc)
: (alloc) ( n -- addr ) (calloc) @ 0 <>if 1 2 (calloc) cinvoke ;; then
  0 swap $3000 4 4 (VirtualAlloc) invoke ;
32768 constant (slots)                     | a power of two, past header space's most
(slots) 4 * (alloc) constant (index)
65536 constant (pool-size)
(pool-size) (alloc) constant (pool)
variable (pool-at)  (pool) (pool-at) !
| ( n -- addr|0 ) n bytes of the pool, 0 when it is used up.
: (pool-take) (pool-at) @ over + (pool) (pool-size) + >if drop 0 ;; then
  (pool-at) @ swap (pool-at) @ + (pool-at) ! ;

| ---- The name index -----------------------------------------------------------
| Open addressing over header addresses, hashed by name; a slot holds the
| newest header of its name.  (probe) finds the slot of a name: the one
| holding its header, or the empty one where it would go.
|   EAX  the length (on the return stack while the hash reads bytes into it)
|   EBX  the hash, then the slot number       EDI  the token
|   ECX  the count, then a slot's header      EDX  the byte read, then the slot
: (probe) ( addr len -- slot ) [
  $fc 1,                     | cld
  $50 1,                     | push eax
  $3e8b 2,                   | mov edi,[esi]
  $c8b60f 3,                 | movzx ecx,al          the count byte's bits
  $cb89 2,                   | mov ebx,ecx
  $fa89 2,                   | mov edx,edi
  $0ce3 2,                   | jecxz hashed
  $1fdb6b 3,                 | hl: imul ebx,ebx,31
  $02b60f 3,                 | movzx eax,byte [edx]
  $c301 2,                   | add ebx,eax
  $42 1, $49 1,              | inc edx  dec ecx
  $f475 2,                   | jnz hl
  $58 1,                     | hashed: pop eax
  $e381 2, (slots) 1 - ,      | and ebx,mask
  $9d148d 3, (index) ,       | probe: lea edx,[index+ebx*4]
  $0a8b 2,                   | mov ecx,[edx]
  $c985 2,                   | test ecx,ecx
  $1d74 2,                   | jz done
  $084138 3,                 | cmp [ecx+8],al        the count byte
  $0f75 2,                   | jne next
  $56 1, $57 1, $51 1,       | push esi  push edi  push ecx
  $09718d 3,                 | lea esi,[ecx+9]       the name
  $c189 2,                   | mov ecx,eax
  $a6f3 2,                   | repe cmpsb
  $59 1, $5f 1, $5e 1,       | pop ecx  pop edi  pop esi
  $0974 2,                   | je done
  $43 1,                     | next: inc ebx
  $e381 2, (slots) 1 - ,      | and ebx,mask
  $d6eb 2,                   | jmp probe
  $d089 2,                   | done: mov eax,edx
  $04768d 3,                 | lea esi,[esi+4]
  ] ;

| The headers of a stretch of the chain are indexed newest first, in a
| loop: a chain walked by recursion keeps a cell a header on the data stack,
| and a few hundred headers made by another compiler (lib/standard.fs makes
| its own) would run it into the console line.  A slot stored by the same
| stretch holds a newer header of that name, so an older one leaves it;
| each slot's stretch number is kept beside the index.  Past three quarters
| full the index stops taking names and opt-find asks `find`, the linear
| walk, which answers alike: a probe always ends at an empty slot.
(slots) 4 * (alloc) constant (stretches)
variable (stretch)  variable (filled)  variable (full)
: (stretch-of) ( slot -- addr ) (index) - (stretches) + ;
: (store) ( header slot -- ) dup @ 0 =if (filled) @ 1+ (filled) ! then
  (stretch) @ over (stretch-of) ! !
  (filled) @ (slots) 3 * 4 / >if -1 (full) ! then ;
: (insert) ( header -- ) (full) @ 0 <>if drop ;; then dup dup 9 + swap 8 + c@ (probe)
  dup @ 0 <>if dup (stretch-of) @ (stretch) @ =if 2drop ;; then then (store) ;

| The index stands for the forth chain as it was when its head was `(seen)`.
| When the head cell differs, the headers from the new head down to (seen)
| are indexed, newest first, each name's newest keeping its slot; when (seen)
| is no longer on the chain (words were forgotten), the index is made anew.
variable (seen)
: (reaches) ( header -- 0|-1 ) repeat dup (seen) @ =if drop -1 ;; then dup 0 =if ;; then @ again ;
: (index-down) ( header -- ) repeat dup (seen) @ =if drop ;; then dup 0 =if drop ;; then
  dup (insert) @ again ;
: (clear) ( -- ) (index) (slots) 4 * 0 fill 0 (seen) ! 0 (filled) ! 0 (full) ! ;
: (sync) ( -- ) (forth-head) @ dup (seen) @ =if drop ;; then
  dup (reaches) 0 =if (clear) then (stretch) @ 1+ (stretch) ! (index-down) (forth-head) @ (seen) ! ;
: opt-find ( addr len -- xt ) (sync) (full) @ 0 <>if find ;; then
  2dup (probe) @ dup 0 =if drop (stc) ;; then nip nip 4 + @ (clc) ;

| ---- Pending state ------------------------------------------------------------
| What is not laid yet, on top of the plain convention (EAX the top, ESI
| the rest):
|   (lit)   1: a literal (litv) on top; 2: a constant's cell (litv) read on top
|   (dup?)  -1: a copy of EAX on top, as `dup` leaves it
|   (flag)  a condition nibble: the top is the flag of the compare just laid
|   (cached) -1: the item under the top is in EBX, and ESI points at the
|           one under that (the stack cache; only a straight run holds it)
| and (carry), what the carry flag is against plain code's: -1 as it was
| where the definition began, 0 as plain code leaves it, 1 clear in plain
| code and maybe not in the laid code (after a literal, `over`, `rot`, a
| loop's end).  A clc brings 1 back to 0 wherever the flag can be seen:
| before `?if`, a return, a branch target or a macro.
variable (lit)  variable (litv)  variable (dup?)  variable (flag)  variable (carry)
variable (cached)
: (push,) $fc4689 3, $fc768d 3, ;          | mov [esi-4],eax  lea esi,[esi-4]
: (pop,) $068b 2, $04768d 3, ;             | mov eax,[esi]  lea esi,[esi+4]
: (lit-eax,) ( -- ) (lit) @ 1 =if $b8 1, (litv) @ , ;; then $a1 1, (litv) @ , ;
: (lit-ecx,) ( -- ) (lit) @ 1 =if $b9 1, (litv) @ , ;; then $0d8b 2, (litv) @ , ;
| The cache's moves leave the flags alone.  The plain convention back:
| mov [esi-4],ebx  lea esi,[esi-4].
: (spill) ( -- ) (cached) @ 0 =if ;; then 0 (cached) ! $fc5e89 3, $fc768d 3, ;
: (uncached) ( -- ) 0 (cached) ! ;
| The top popped: mov eax,ebx from the cache, else from [esi].
: (drop,) ( -- ) (cached) @ 0 =if (pop,) ;; then 0 (cached) ! $d889 2, ;
| The top pushed into the cache: mov ebx,eax, as 8B D8 (89 C3 would hold
| a byte that a reader of the code takes for a return).
: (to-ebx,) ( -- ) (spill) $d88b 2, -1 (cached) ! ;
: (flush-dup) (dup?) @ 0 =if ;; then 0 (dup?) ! (spill) (push,) ;
: (flush-lit) (lit) @ 0 =if ;; then (spill) (push,) (lit-eax,) 0 (lit) ! 1 (carry) ! ;
| setcc al  movzx eax,al  neg eax: the flag, -1 or 0.
: (flush-flag) (flag) @ 0 =if ;; then $0f 1, (flag) @ 15 and $90 + 1, $c0 1, $c0b60f 3, $d8f7 2,
  0 (flag) ! 0 (carry) ! ;
: (flush) ( -- ) (flush-flag) (flush-dup) (flush-lit) (spill) ;
| ( -- ) what is pending laid so that the top is in EAX: a pending dup or
| literal pushes the top into the cache instead of onto the stack.
: (dup>ebx) ( -- ) (dup?) @ 0 =if ;; then 0 (dup?) ! (to-ebx,) ;
: (lit>ebx) ( -- ) (lit) @ 0 =if ;; then (to-ebx,) (lit-eax,) 0 (lit) ! 1 (carry) ! ;
: (settle) ( -- ) (flush-flag) (dup>ebx) (lit>ebx) ;
: (fix-carry) ( -- ) (carry) @ 1 <>if ;; then $f8 1, 0 (carry) ! ;
variable (cells-at)                        | where a `cells` was laid last, until something follows
: opt-flush ( -- ) (flush) (fix-carry) 0 (cells-at) ! ;
| A pending dup stays pending under a new literal.
: opt-literal ( x -- ) (lit) @ 0 <>if (flush) then (flush-flag) (litv) ! 1 (lit) ! ;
variable (straight)                        | -1 while the definition is a straight run
variable (tail-xt)  variable (tail-at)     | the definition's first call, and where
: (one-call) ( xt -- xt ) (tail-xt) @ 0 <>if 0 (straight) ! ;; then dup (tail-xt) ! here (tail-at) ! ;
| ( xt -- ) a call, which the definition's end may make a jump.
: (call) ( xt -- ) (flush) (one-call) compile 0 (carry) ! ;
| ( -- ) the literal, now in ECX, is used up.
: (lit>ecx) (lit-ecx,) 0 (lit) ! ;

| ---- Branches -------------------------------------------------------------------
| Forward branches take a 32-bit displacement, so that a body longer once
| inlined than the plain one still lands right.  A native conditional laid
| by a macro of your own (a jcc with an 8-bit displacement) is resolved as
| the plain `then` resolves it.
: (jcc,) ( cc -- orig ) $0f 1, $80 + 1, here 0 , 0 (carry) ! 0 (straight) ! ;
: (back,) ( dest -- ) here 4 + - , 0 (straight) ! ;
: (landing) ( -- ) opt-flush -1 (laid-raw) ! ;
| What is no branch laid before here (a `then` with nothing to close) is
| stored into as the plain `then` stores, and faults as it does.
: (then8) ( orig -- ) dup here swap - 1 - swap c! ;
: opt-then ( orig -- ) (landing) dup 1 <if (then8) ;; then dup here >if (then8) ;; then
  dup 1- c@ $f0 and $70 =if (then8) ;; then dup here swap - 4 - swap ! ;
: opt-ahead ( -- orig ) opt-flush $e9 1, here 0 , 0 (straight) ! ;
: opt-begin ( -- dest ) (landing) here ;
: opt-again ( dest -- ) opt-flush $e9 1, (back,) ;
| ( cc -- ) the flag of the compare just laid is the top: pop it, and
| branch when the compare did not meet cc.
: (fused) ( -- cc ) (flag) @ 15 and 0 (flag) ! (drop,) 1 xor ;
: (zero-test) ( -- cc ) (flush) $c085 2, (pop,) 4 ;   | test eax,eax  pop: jz
: opt-if ( -- orig ) (flag) @ 0 <>if (fused) (jcc,) 0 (carry) ! ;; then (zero-test) (jcc,) 0 (carry) ! ;
: opt-until ( dest -- ) (flag) @ 0 <>if (fused) $0f 1, $80 + 1, (back,) 0 (carry) ! ;; then
  (zero-test) $0f 1, $80 + 1, (back,) 0 (carry) ! ;
: opt-exit ( -- ) opt-flush m: ;; 0 (straight) ! ;

| ---- The form table ---------------------------------------------------------------
| A row for each word the compiler lays itself:
|    0 link    4 xt    8 handler ( row -- )    12 carry
|   16 bytes   20 their count     24 bytes with the top in ECX   28 their count
|   32 0, or a word ( x -- ) that lays the use with a literal top x as an
|      immediate operand: `add eax,x`, `mov eax,[x]`
|   36 0, or a word ( -- ) that lays the use with the second item in EBX
|      (`add eax,ebx`), and says what is cached after it
|   40 what may stay cached: 1 the bytes touch neither EBX nor the stack,
|      2 nor does the immediate form (both: 3)
| carry: -1 the bytes leave the flags alone, as the plain word does; 0 the
| carry comes out as the plain word leaves it; 1 plain code leaves it clear.
| A handler of its own reads what it needs from the row.  The start-up
| words' rows hash on their xt into (forms); rows for words of your own go
| to (mine), which is emptied when code space is taken back below them.
create (forms) 4096 allot  (forms) 4096 0 fill
4096 (alloc) constant (mine)               | 1024 buckets
variable (mine-top)                        | the end of the newest body with a row
variable (row)
: (bucket) ( xt table -- addr ) swap 1023 and 4 * + ;
: (scan) ( xt addr -- xt row|0 ) repeat @ dup 0 =if ;; then 2dup 4 + @ =if ;; then again ;
: (form-of) ( xt -- xt row|0 ) dup (forms) (bucket) (scan) dup 0 <>if ;; then
  drop dup (mine) (bucket) (scan) ;
: (link) ( row table -- row ) over 4 + @ swap (bucket) 2dup @ swap ! over swap ! ;
: (fill-row) ( xt handler row -- row ) dup >r 8 + ! r 4 + ! 0 r 12 + !
  0 r 16 + ! 0 r 20 + ! 0 r 24 + ! 0 r 28 + ! 0 r 32 + ! 0 r 36 + ! 0 r 40 + ! r> ;
44 constant (row-size)
: opt-form ( xt handler -- row ) here (row-size) allot (fill-row) (forms) (link) ;
: (row@) ( offset -- x ) (row) @ + @ ;

| Copying a row's bytes; a byte count of 0 lays nothing.
: (lay) ( addr n -- ) dup 1 <if 2drop ;; then here over allot swap cmove -1 (laid-raw) ! ;
: (carry-after) ( used-lit -- ) 12 (row@) -1 =if 0 =if ;; then 1 (carry) ! ;; then
  drop 12 (row@) (carry) ! ;
: (keeps?) ( bit -- 0|-1 ) 40 (row@) and 0 =if 0 ;; then -1 ;
: (inline-ecx) ( -- ) (flush-flag) (flush-dup) (spill) (lit>ecx) 24 (row@) 28 (row@) (lay) -1 (carry-after) ;
: (imm-below) ( -- ) 2 (keeps?) 0 <>if (dup>ebx) ;; then (flush-dup) (spill) ;
: (inline-imm) ( -- ) (flush-flag) (imm-below) (litv) @ 0 (lit) ! 32 (row@) execute -1 (carry-after) ;
: (bytes,) ( -- ) 16 (row@) 20 (row@) (lay) 0 (carry-after) ;
: (inline-ebx) ( -- ) (settle) (cached) @ 0 =if (bytes,) ;; then 36 (row@) execute 0 (carry-after) ;
| ( row -- ) the generic handler: the bytes; with a literal pending, the
| immediate form, or the literal in ECX and the bytes for that; with the
| second item in EBX, the form for that.
: (inline) ( row -- ) (row) ! (lit) @ 1 =if 32 (row@) 0 <>if (inline-imm) ;; then then
  (lit) @ 0 <>if 28 (row@) 0 <>if (inline-ecx) ;; then then
  1 (keeps?) 0 <>if (settle) (bytes,) ;; then 36 (row@) 0 <>if (inline-ebx) ;; then
  (flush) (bytes,) ;
: opt-inline-form ( xt addr len carry -- row ) >r >r >r ['] (inline) opt-form
  r> over 16 + ! r> over 20 + ! r> over 12 + ! ;

| The bytes of a row are laid in code space between (bytes[) and (]bytes),
| and between (ecx[) and (]ecx) for the form with the top in ECX.
variable (bytes-at)
: (bytes[) ( -- ) here (bytes-at) ! ;
: (]at) ( row offset -- row ) over + (bytes-at) @ over ! here (bytes-at) @ - swap 4 + ! ;
: (]bytes) ( row -- row ) 16 (]at) ;
: (]ecx) ( row -- row ) 24 (]at) ;
: (ecx[) (bytes[) ;
| ( xt carry -- row ) a row for the generic handler; its bytes follow.
: (form:) ( xt carry -- row ) swap ['] (inline) opt-form swap over 12 + ! ;

| ---- Compares ---------------------------------------------------------------------
| A flag-making compare leaves the flags of its compare and the condition
| pending: opt-if and opt-until branch on them, anything else makes the flag.
| ( row -- ) cmp a,b: with a literal b in ECX, cmp eax,ecx; with a in EBX,
| cmp ebx,eax; else cmp [esi],eax.
: (compare) ( row -- ) (lit) @ 0 <>if (flush-flag) (dup>ebx) (lit>ecx) $c839 2, 16 + @ 16 or (flag) ! ;; then
  (settle) (cached) @ 0 <>if 0 (cached) ! $d83b 2, 16 + @ 16 or (flag) ! ;; then
  $0639 2, $04768d 3, 16 + @ 16 or (flag) ! ;
: (zero-compare) ( row -- ) (flush) $c085 2, 16 + @ 16 or (flag) ! ;
: opt-compare-form ( xt cc -- row ) swap ['] (compare) opt-form swap over 16 + ! ;
: opt-zero-form ( xt cc -- row ) swap ['] (zero-compare) opt-form swap over 16 + ! ;

| ( -- ) cmp b,a and both popped: cmp eax,ebx with a in EBX, else cmp eax,[esi].
: (cmp-two,) ( -- ) (settle) (cached) @ 0 <>if $d839 2, (uncached) (pop,) ;; then
  $063b 2, $04468b 3, $08768d 3, ;
| The native conditionals compare as the plain ones do, cmp b,a, and branch
| over their body on the row's jcc nibble; with a literal b, mov ecx,b cmp
| ecx,eax, and a pending `dup` is the a they pop.
: (undup-or-pop,) (dup?) @ 0 =if (drop,) ;; then 0 (dup?) ! ;
: (cmp-branch) ( row -- orig ) 16 + @ (lit) @ 0 =if (cmp-two,) (jcc,) ;; then
  (flush-flag) (dup?) @ 0 <>if (spill) then (lit>ecx) $c139 2, (undup-or-pop,) (jcc,) ;
: (?if) ( row -- orig ) drop opt-flush 2 (jcc,) ;    | jc over the body

| ---- Words with handlers of their own -------------------------------------------
: (dup) ( row -- ) drop (settle) -1 (dup?) ! ;
| swap: xchg eax,ebx with the second cached; after a pending dup nothing.
: (swap) ( row -- ) (lit) @ 0 <>if (inline) ;; then drop (dup?) @ 0 <>if ;; then
  (flush-flag) (cached) @ 0 =if (bytes,) ;; then $93 1, ;
| over: mov ebx,eax  mov eax,[esi], the top cached; with a literal top,
| the literal goes to EBX.  Plain over leaves the carry clear.
: (lit-ebx,) ( -- ) (lit) @ 1 =if $bb 1, (litv) @ , ;; then $1d8b 2, (litv) @ , ;
: (over,) ( -- ) (lit) @ 0 <>if (flush-dup) (spill) (push,) (lit-ebx,) 0 (lit) ! ;; then
  (settle) (spill) $d88b 2, $068b 2, ;
: (over) ( row -- ) drop (over,) -1 (cached) ! 1 (carry) ! ;
| nip: with the second cached nothing is laid; after a pending dup nothing.
| 2dup: the cached second and the top pushed under them; else mov ebx,[esi]
| and the top pushed.  Plain 2dup leaves the carry clear.
: (2dup,) ( -- ) (settle) (cached) @ 0 =if $1e8b 2, (push,) ;; then $fc5e89 3, $f84689 3, $f8768d 3, ;
: (2dup) ( row -- ) (lit) @ 0 <>if (inline) ;; then drop (2dup,) -1 (cached) ! 1 (carry) ! ;
| r> and r push the top into the cache and load the new one: pop eax,
| mov eax,[esp].  Plain code leaves the carry clear.
: (from-r) ( row -- ) drop (settle) (to-ebx,) $58 1, 1 (carry) ! ;
: (copy-r) ( row -- ) drop (settle) (to-ebx,) $24048b 3, 1 (carry) ! ;
: (nip) ( row -- ) (dup?) @ 0 <>if drop 0 (dup?) ! ;; then (lit) @ 0 <>if (inline) ;; then
  drop (flush-flag) (cached) @ 0 =if (bytes,) ;; then 0 (cached) ! ;
: (drop) ( row -- ) drop (flag) @ 0 <>if 0 (flag) ! (drop,) ;; then
  (lit) @ 0 <>if 0 (lit) ! 1 (carry) ! ;; then (undup-or-pop,) ;
| >r: push imm32 or push [cell] for a literal, push eax for a pending dup.
: (lit>r) (lit) @ 1 =if $68 1, then (lit) @ 2 =if $35ff 2, then (litv) @ , 0 (lit) ! 1 (carry) ! ;
: (to-r) ( row -- ) drop (flush-flag) (lit) @ 0 <>if (lit>r) ;; then
  (dup?) @ 0 <>if 0 (dup?) ! $50 1, ;; then $50 1, (drop,) ;
| until: dec eax  jnz back  pop; the plain form's `or` leaves the carry clear.
: (until) ( dest row -- ) drop opt-flush $48 1, $850f 2, (back,) (pop,) 1 (carry) ! ;
: (repeat) ( row -- dest ) drop opt-begin ;
: (then) ( orig row -- ) drop opt-then ;
: (semis) ( row -- ) drop opt-exit ;
: (literal) ( x row -- ) drop opt-literal ;
| << with a literal count of 1 to 31 is one shift; any other count is the
| plain loop, called.
: (shift-call) ( -- ) ['] << (call) ;
: (shift) ( row -- ) drop (lit) @ 1 <>if (shift-call) ;; then (litv) @ 1 <if (shift-call) ;; then
  (litv) @ 31 >if (shift-call) ;; then (flush-flag) (flush-dup) $e0c1 2, (litv) @ 1, 0 (lit) ! 1 (carry) ! ;

| `cells +`: the add sets the flags, so the multiply before it may be a
| shift (shl eax,2 in place of mov ecx,4 mul ecx), when nothing was laid
| between them and no branch lands between them.
: (cells) ( row -- ) (inline) here 7 - (cells-at) ! ;
: (plus) ( row -- ) (cells-at) @ 7 + here =if (cells-at) @ h0 ! $02e0c1 3, then 0 (cells-at) ! (inline) ;

| ---- The rows -----------------------------------------------------------------------
| The immediate forms, ( x -- ) each.
: (add-imm) $05 1, , ;                       | add eax,x
: (sub-imm) negate (add-imm) ;               | add eax,-x: the plain `-` adds too
: (and-imm) $25 1, , ;                       | and eax,x
: (or-imm) $0d 1, , ;                        | or eax,x
: (xor-imm) $35 1, , ;                       | xor eax,x
: (fetch-imm) (push,) $a1 1, , ;             | mov eax,[x]
: (store-imm) $a3 1, , (pop,) ;              | mov [x],eax
: (cfetch-imm) (fetch-imm) $25 1, 255 , ;    | mov eax,[x]  and eax,255
: (cstore-imm) $a2 1, , (pop,) ;             | mov [x],al
: (allot-imm) $0581 2, h0 , , ;              | add [h0's cell],x

| The forms with the second item in EBX, ( -- ) each: the same
| instruction as the plain word's last, with EBX for [esi].
: (add-ebx) $d801 2, (uncached) ;            | add eax,ebx
: (sub-ebx) $d8f7 2, (add-ebx) ;             | neg eax  add eax,ebx
: (and-ebx) $d821 2, (uncached) ;            | and eax,ebx
: (or-ebx) $d809 2, (uncached) ;             | or eax,ebx
: (xor-ebx) $d831 2, (uncached) ;            | xor eax,ebx
: (mul-ebx) $e3f7 2, (uncached) ;            | mul ebx
: (store-ebx) $1889 2, (uncached) (pop,) ;   | mov [eax],ebx
: (cstore-ebx) $1888 2, (uncached) (pop,) ;  | mov [eax],bl
| ( row xt bits -- row ) the row's form with the second in EBX, and what stays cached.
: (cached:) ( row xt bits -- row ) >r over 36 + ! r> over 40 + ! ;

| Stack words.  x86 bytes are written low byte first: $0e8b 2, is 8B 0E.
' dup ' (dup) opt-form drop
' drop ' (drop) opt-form drop
' swap -1 (form:)  (bytes[) $0e8b 2, $0689 2, $c889 2, (]bytes)   | mov ecx,[esi] mov [esi],eax mov eax,ecx
  (ecx[) $fc4e89 3, $fc768d 3, (]ecx) ' (swap) swap 8 + !      | mov [esi-4],ecx lea esi,[esi-4]
' nip -1 (form:)  (bytes[) $04768d 3, (]bytes)  (ecx[) $c889 2, (]ecx) ' (nip) swap 8 + !
' over 1 (form:)  (bytes[) $fc4689 3, $068b 2, $fc768d 3, (]bytes) ' (over) swap 8 + !
' tuck 1 (form:)  (bytes[) $0e8b 2, $0689 2, $fc4e89 3, $fc768d 3, (]bytes)
  (ecx[) $fc4e89 3, $f84689 3, $f8768d 3, $c889 2, (]ecx) drop
' rot 1 (form:)  (bytes[) $044e8b 3, $168b 2, $045689 3, $0689 2, $c889 2, (]bytes) drop
' -rot 1 (form:)  (bytes[) $044e8b 3, $168b 2, $044689 3, $0e89 2, $d089 2, (]bytes) drop
' 2dup 1 (form:)  (bytes[) $0e8b 2, $fc4689 3, $f84e89 3, $f8768d 3, (]bytes) ' (2dup) swap 8 + !
' 2drop -1 (form:)  (bytes[) $04468b 3, $08768d 3, (]bytes) drop
' 2swap 1 (form:)  (bytes[) $044e8b 3, $08568b 3, $044689 3, $068b 2, $084689 3, $1689 2, $c889 2, (]bytes) drop
' 2over 1 (form:)  (bytes[) $fc4689 3, $084e8b 3, $f84e89 3, $04468b 3, $f8768d 3, (]bytes) drop

| Arithmetic and bits: the instruction the plain word ends in, so the carry
| is the plain word's.  `-` adds the negated operand, as the plain one does.
' + 0 (form:)  (bytes[) $0603 2, $04768d 3, (]bytes)  (ecx[) $c801 2, (]ecx) ' (add-imm) over 32 + !
  ' (add-ebx) 2 (cached:) ' (plus) swap 8 + !
' - 0 (form:)  (bytes[) $d8f7 2, $0603 2, $04768d 3, (]bytes)  (ecx[) $d9f7 2, $c801 2, (]ecx) ' (sub-imm) over 32 + !
  ' (sub-ebx) 2 (cached:) drop
' and 0 (form:)  (bytes[) $0623 2, $04768d 3, (]bytes)  (ecx[) $c821 2, (]ecx) ' (and-imm) over 32 + !
  ' (and-ebx) 2 (cached:) drop
' or 0 (form:)  (bytes[) $060b 2, $04768d 3, (]bytes)  (ecx[) $c809 2, (]ecx) ' (or-imm) over 32 + !
  ' (or-ebx) 2 (cached:) drop
' xor 0 (form:)  (bytes[) $0633 2, $04768d 3, (]bytes)  (ecx[) $c831 2, (]ecx) ' (xor-imm) over 32 + !
  ' (xor-ebx) 2 (cached:) drop
' * 0 (form:)  (bytes[) $26f7 2, $04768d 3, (]bytes)  (ecx[) $e1f7 2, (]ecx) ' (mul-ebx) 0 (cached:) drop  | mul: EDX changes, as in plain
' negate 0 (form:)  (bytes[) $b9 1, -1 , $e1f7 2, (]bytes) 0 1 (cached:) drop       | mul by -1, as plain
' not 0 (form:)  (bytes[) $fff083 3, (]bytes) 0 1 (cached:) drop                     | xor eax,-1
' >> 0 (form:)  (bytes[) $c189 2, $068b 2, $04768d 3, $e8d3 2, (]bytes)  (ecx[) $e8d3 2, (]ecx) drop
| idiv leaves the flags undefined, and the processors at hand leave them
| alone: / and mod keep them, as the plain words do; plain /mod ends past
| a `-rot`, which clears the carry.
' / -1 (form:)  (bytes[) $c389 2, $068b 2, $04768d 3, $99 1, $fbf7 2, (]bytes) drop  | idiv ebx
' mod -1 (form:)  (bytes[) $c389 2, $068b 2, $04768d 3, $99 1, $fbf7 2, $d089 2, (]bytes) drop
' /mod 1 (form:)  (bytes[) $c389 2, $068b 2, $99 1, $fbf7 2, $0689 2, $d089 2, (]bytes) drop
' cell+ 0 (form:)  (bytes[) $04c083 3, (]bytes) 0 1 (cached:) drop
' cells 0 (form:)  (bytes[) $b9 1, 4 , $e1f7 2, (]bytes) 0 1 (cached:) ' (cells) swap 8 + !  | mul by 4, as plain
' << ' (shift) opt-form drop

| Memory: a literal address is the instruction's own operand, a constant's
| value reaches it through ECX.  c@ reads the whole cell, as plain c@ does.
' @ -1 (form:)  (bytes[) $008b 2, (]bytes)  (ecx[) (push,) $018b 2, (]ecx) ' (fetch-imm) over 32 + !
  0 1 (cached:) drop
' ! -1 (form:)  (bytes[) $0e8b 2, $0889 2, $04468b 3, $08768d 3, (]bytes)  (ecx[) $0189 2, (pop,) (]ecx)
  ' (store-imm) over 32 + ! ' (store-ebx) 0 (cached:) drop
' c@ 0 (form:)  (bytes[) $008b 2, $25 1, 255 , (]bytes)  (ecx[) (push,) $018b 2, $25 1, 255 , (]ecx)
  ' (cfetch-imm) over 32 + ! 0 1 (cached:) drop
' c! -1 (form:)  (bytes[) $0e8b 2, $0888 2, $04468b 3, $08768d 3, (]bytes)  (ecx[) $0188 2, (pop,) (]ecx)
  ' (cstore-imm) over 32 + ! ' (cstore-ebx) 0 (cached:) drop
' here 1 (form:)  (bytes[) (push,) $a1 1, h0 , (]bytes) drop
' pad 0 (form:)  (bytes[) (push,) $a1 1, h0 , $05 1, 1024 , (]bytes) drop
' allot 0 (form:)  (bytes[) $0501 2, h0 , (pop,) (]bytes)  (ecx[) $0d01 2, h0 , (]ecx) ' (allot-imm) over 32 + !
  0 2 (cached:) drop
| fill: ECX counts, EDX addresses; plain ends in a loop that clears the carry.
' fill 1 (form:)  (bytes[) $0e8b 2, $04568b 3, $0288 2, $42 1, $49 1, $fa75 2, $08468b 3, $0c768d 3, (]bytes) drop

| The macros it lays itself.
: (macro') ( "name" -- xt ) 32 parse mfind ;
(macro') 1+ -1 (form:)  (bytes[) $40 1, (]bytes) 0 1 (cached:) drop
(macro') 1- -1 (form:)  (bytes[) $48 1, (]bytes) 0 1 (cached:) drop
(macro') r> ' (from-r) opt-form drop
(macro') r ' (copy-r) opt-form drop
(macro') >r ' (to-r) opt-form drop
(macro') until ' (until) opt-form drop
(macro') repeat ' (repeat) opt-form drop
(macro') then ' (then) opt-form drop
(macro') ;; ' (semis) opt-form drop
(macro') literal ' (literal) opt-form drop
(macro') ?if ' (?if) opt-form drop
(macro') =if ' (cmp-branch) opt-form 5 swap 16 + !
(macro') <>if ' (cmp-branch) opt-form 4 swap 16 + !
(macro') <if ' (cmp-branch) opt-form $e swap 16 + !
(macro') >if ' (cmp-branch) opt-form $d swap 16 + !
| The macros that only read the line run with nothing laid first.
(macro') ( constant (paren-xt)
(macro') | constant (bar-xt)
(macro') ; constant (semicolon-xt)
(macro') [ constant (lbracket-xt)

| ---- Using a word -------------------------------------------------------------------
| A created word is a literal of its data field; a constant reads its cell.
| The word being defined, used before anything of it is laid, starts with
| the call that `create` left at here and `:` took back: it is a call.
: (created) ( xt -- xt 0|1|2 ) dup here =if 0 ;; then dup c@ $e8 <>if 0 ;; then dup (target) dup (var-at) =if drop 1 ;; then
  (const-at) =if 2 ;; then 0 ;
: (data) ( xt kind -- ) (lit) @ 0 <>if (flush) then (flush-flag) (lit) ! 5 + (litv) ! ;
: (run-row) ( row -- ) dup (row) ! dup 8 + @ execute ;
: opt-compile, ( xt -- ) (form-of) dup 0 <>if nip (run-row) ;; then drop
  (created) dup 0 <>if (data) ;; then drop (call) ;

| ---- Inlining words of your own ---------------------------------------------------
| At `;` a definition that stayed a straight run (no branch, no macro, no
| raw code, no bad token) with no call, or with one call as the last thing
| laid, gets a row whose bytes are its body up to that call: each use
| copies them and lays the call itself, which stays a call where a call
| stays one (the callee sees the return address the plain tail jump gives
| it) and becomes a jump at the using word's end.
32 constant (inline-max)
variable (def-xt)
: (rows-back) ( -- ) here (mine-top) @ <if (mine) 4096 0 fill 0 (mine-top) ! (pool) (pool-at) ! then ;
: (inline-tail) ( row -- ) dup (inline) 24 + @ (call) ;
: (my-row) ( xt len handler -- row|0 ) (row-size) (pool-take) dup 0 =if nip nip nip ;; then
  >r >r over r> r> (fill-row) tuck 20 + ! tuck 16 + ! (carry) @ over 12 + !
  (mine) (link) here (mine-top) ! ;
: (body-end) ( -- addr ) (tail-xt) @ 0 =if here ;; then (tail-at) @ ;
: (tail-last?) ( -- 0|-1 ) (tail-xt) @ 0 =if -1 ;; then (tail-at) @ 5 + here <>if 0 ;; then
  (laid-raw) @ 0 =if -1 ;; then 0 ;
| ( -- len|-1 ) the length of the body a row copies, -1 for no row.
: (keep?) (straight) @ 0 =if -1 ;; then (tail-last?) 0 =if -1 ;; then last (forth-head) <>if -1 ;; then
  last @ 4 + @ (def-xt) @ <>if -1 ;; then (body-end) (def-xt) @ - dup (inline-max) >if drop -1 ;; then ;
: (tail-row) ( xt len -- ) ['] (inline-tail) (my-row) dup 0 <>if (tail-xt) @ over 24 + ! then drop ;
| The row takes the carry the body leaves; a clc for the plain return follows.
: (end-def) ( -- ) (flush) (keep?) dup 0 <if drop (fix-carry) ;; then (def-xt) @ swap
  (tail-xt) @ 0 <>if (tail-row) ;; then ['] (inline) (my-row) drop (fix-carry) ;

| ---- The compiler loop --------------------------------------------------------------
| Each token is a macro (run now, or laid by its row), a forth word
| (opt-compile,), a number (opt-literal) or unknown (reported; a return
| byte in its place, as plain compiling does).  (step) leaves the xt the loop
| runs next, so that a macro runs with the loop's return address on top,
| which `[` and `;` drop to leave it.
variable (on)  -1 (on) !
: (report) ( addr len -- ) type '? emit cr ;
: (unknown) ( addr len -- ) opt-flush $c3 1, 0 (straight) ! (report) ;
: (macro) ( xt -- xt ) dup (form-of) nip dup 0 <>if nip (run-row) ['] (nothing) ;; then drop
  dup (semicolon-xt) =if (end-def) ;; then dup (paren-xt) =if ;; then dup (bar-xt) =if ;; then
  opt-flush 0 (straight) ! ;
| The end of a string inside a definition: a return byte and the plain
| report, and the loop is left as `[` leaves it.
: (used-up?) ( -- 0|-1 ) (in-ptr) @ dup (source-end) @ <if dup c@ 255 and 10 =if 1+ then then
  (source-end) @ <if 0 ;; then -1 ;
: (unfinished) ( -- xt ) $c3 1, 0 (def-open) ! ." definition unfinished at end of string" cr
  (lbracket-xt) ;
: (line-end) ( -- xt ) opt-flush (source-end) @ 0 <>if (used-up?) 0 <>if (unfinished) ;; then then
  (refill) execute ['] (nothing) ;
: (number) ( addr len -- ) 2dup >number ?if nip nip opt-literal ;; then 2drop (unknown) ;
: (step) ( -- xt ) 32 parse dup 0 =if 2drop (line-end) ;; then
  2dup mfind ?if nip nip (macro) ;; then 2drop
  2dup opt-find ?if nip nip opt-compile, ['] (nothing) ;; then 2drop
  (number) ['] (nothing) ;
: (compiler) ( -- ) repeat (step) execute again ;
: (open) ( -- ) -1 (def-open) ! 0 (lit) ! 0 (dup?) ! 0 (flag) ! 0 (cached) ! -1 (carry) ! ;
: (enter) ( -- ) (on) @ 0 =if (plain]) execute ;; then (open) (compiler) ;
: opt-off ( -- ) 0 (on) ! ;
: opt-on ( -- ) -1 (on) ! ;
: ] ( -- ) 0 (straight) ! (enter) ;
: opt-start ( -- ) here (def-xt) ! (rows-back) -1 (straight) ! 0 (tail-xt) ! (open) ;
: opt-end ( -- ) (end-def) m: ;; 0 (def-open) ! ;
: : ( "name" -- ) create -5 allot opt-start (on) @ 0 =if (plain]) execute ;; then (compiler) ;

(obase0) @ base !
