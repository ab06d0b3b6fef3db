/*
 * The four exported entry points.  Each is a stub that enters the kernel
 * routine laid in the arena at load, whose address the kernel left in
 * calderwick_entry_table.  A stub changes no register and leaves the processor
 * stack exactly as the host's call made it: the routine sees the host's
 * return address on top, as though the host had called it directly.
 */

#if defined(_WIN32) || defined(__MINGW32__)

#define ENTRY(name, index)              \
        .globl  _##name;                \
_##name:                                \
        jmp     *_calderwick_entry_table + 4 * index

        .text
ENTRY(calderwick_attach, 0)
ENTRY(calderwick_init, 1)
ENTRY(calderwick_interpreter, 2)
ENTRY(calderwick_eval, 3)

#else

/* Position-independent: the table is found from the stub's own address.  The
 * slot reserved first receives the routine's address, and the final return
 * goes there. */
#define ENTRY(name, index)                                              \
        .globl  name;                                                   \
        .type   name, @function;                                        \
name:                                                                   \
        subl    $4, %esp;                                               \
        pushl   %ecx;                                                   \
        call    1f;                                                     \
1:      popl    %ecx;                                                   \
        addl    $_GLOBAL_OFFSET_TABLE_ + (. - 1b), %ecx;                \
        movl    calderwick_entry_table@GOTOFF + 4 * index(%ecx), %ecx;  \
        movl    %ecx, 4(%esp);                                          \
        popl    %ecx;                                                   \
        ret;                                                            \
        .size   name, . - name

        .text
ENTRY(calderwick_attach, 0)
ENTRY(calderwick_init, 1)
ENTRY(calderwick_interpreter, 2)
ENTRY(calderwick_eval, 3)

        .section .note.GNU-stack, "", @progbits
#endif
