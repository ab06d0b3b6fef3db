/*
 * The exported entry points, made from the list in entry_points.h.
 *
 * Each is a stub that goes where its cell of calderwick_entry_table says.
 * Until the kernel is placed, every cell holds the entry's first-call stub,
 * which places the kernel (placement.cpp), and with it fills the table with
 * the addresses of the kernel routines in the arena, then goes on into the
 * routine as though it had been entered directly.  So any entry point may
 * be the first one called, and afterwards a stub costs one indirect jump.
 *
 * A stub changes no register and leaves the processor stack exactly as the
 * host's call made it: the routine sees the host's return address on top.
 */
#include "entry_points.h"

#if defined(_WIN32) || defined(__MINGW32__)
#define CSYM(name) _##name
#else
#define CSYM(name) name
#endif

/* Each entry's first-call stub: its index on the stack, then the shared
 * part. */
#define FIRST_CALL(index, name, routine) \
first_##name:                            \
        pushl   $index;                  \
        jmp     first_call;

/* The table, first pointing at the first-call stubs. */
#define FIRST_CELL(index, name, routine) .long first_##name;

        .data
        .p2align 2
        .globl  CSYM(calderwick_entry_table)
#if !defined(_WIN32) && !defined(__MINGW32__)
        .hidden calderwick_entry_table
        .type   calderwick_entry_table, @object
        .size   calderwick_entry_table, 4 * CALDERWICK_ENTRY_COUNT
#endif
CSYM(calderwick_entry_table):
        CALDERWICK_ENTRY_POINTS(FIRST_CELL)

        .text
        CALDERWICK_ENTRY_POINTS(FIRST_CALL)

#if defined(_WIN32) || defined(__MINGW32__)

/* The table's cell for the entry at `index`, into ECX. */
#define TABLE_CELL(index_register) \
        movl    _calderwick_entry_table(, index_register, 4), %ecx

#define ENTRY(index, name, routine)     \
        .globl  _##name;                \
_##name:                                \
        jmp     *_calderwick_entry_table + 4 * index;

/* What the DLL exports: the entry points, by name, and nothing else. */
#define EXPORT(index, name, routine) .ascii " -export:" #name;

        .section .drectve
        CALDERWICK_ENTRY_POINTS(EXPORT)
        .text

/* The library's load-time entry, called by the loader as a process or a
 * thread attaches or detaches: it reports success and does nothing else.
 * The kernel is placed by the first entry point called instead. */
        .globl  _DllMain@12
_DllMain@12:
        movl    $1, %eax
        ret     $12

#else

/* Position-independent: the table is found from the code's own address. */
#define TABLE_CELL(index_register)                                      \
        call    2f;                                                     \
2:      popl    %ecx;                                                   \
        addl    $_GLOBAL_OFFSET_TABLE_ + (. - 2b), %ecx;                \
        movl    calderwick_entry_table@GOTOFF(%ecx, index_register, 4), %ecx

/* The slot reserved first receives the routine's address, and the final
 * return goes there. */
#define ENTRY(index, name, routine)                                     \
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
        .size   name, . - name;

#endif

        CALDERWICK_ENTRY_POINTS(ENTRY)

/* Stack: the entry's index, the host's return address.  Places the kernel
 * with every general register kept, then replaces the index with the
 * entry's routine and returns into it. */
first_call:
        pushal
        movl    %esp, %ebp              /* kept by the C function */
        andl    $-16, %esp
        call    CSYM(calderwick_place)
        movl    %ebp, %esp
        popal
        pushl   %ecx
        pushl   %edx
        movl    8(%esp), %edx           /* the index */
        TABLE_CELL(%edx)
        movl    %ecx, 8(%esp)
        popl    %edx
        popl    %ecx
        ret

#if !defined(_WIN32) && !defined(__MINGW32__)
        .section .note.GNU-stack, "", @progbits
#endif
