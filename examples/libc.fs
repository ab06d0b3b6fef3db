| Calling the C library.  Run with:  calderwick < libc.fs
|
| LoadLibraryAs binds a library to a word that holds its handle;
| MapFunctionAs binds one of its functions to a word that holds its
| address.  cinvoke calls a C function (the caller removes the arguments),
| invoke a function that removes its own (stdcall).  Both take the
| arguments first to last, their count, then the function's word, and leave
| the result.  C strings end in a zero byte: zt-make copies a string to
| here with one after it and leaves its address and size; zt-free gives
| the space back.

" libc.so.6" LoadLibraryAs libc
libc " strlen" MapFunctionAs strlen
libc " strtol" MapFunctionAs strtol
libc " abs" MapFunctionAs abs
libc " toupper" MapFunctionAs toupper
libc " snprintf" MapFunctionAs snprintf
libc " no_such_function" MapFunctionAs missing

." strlen:   " " hello, world" zt-make swap 1 strlen cinvoke . zt-free cr
." strtol:   " " 7f" zt-make swap 0 16 3 strtol cinvoke . zt-free cr
." abs:      " -42 1 abs cinvoke . cr
." toupper:  " 'q 1 toupper cinvoke emit cr

| snprintf writes into pad, a scratch area above here, and returns the
| length; type prints it.  In a definition a string literal is s" (" only
| works outside definitions); the format is made a C string too.
: format ( n -- )
  pad 64 rot                     | the buffer, its size, the number
  s" %08x|%-5d|" zt-make >r      | the format as a C string
  swap dup 5 snprintf cinvoke    | snprintf(pad, 64, format, n, n)
  r> zt-free  pad swap type ;
." snprintf: " 3054 format cr

| A function that is not found leaves 0 in its word; calling it is refused.
." missing:  " missing @ . cr
0 missing cinvoke
." still here" cr
