/*
 * int calderwick_call(void (*entry)(void), calderwick_machine *m);
 *
 * Enters one of the engine's entry points with EAX = m->tos and ESI = m->sp,
 * and stores EAX and ESI back into *m when it returns.  Returns the carry
 * flag the entry point returned with: for calderwick_eval and calderwick_init,
 * 1 when a fault abandoned the evaluation.  The entry points
 * change EBX, ESI and EDI, which the C calling convention expects a function
 * to keep, so they are saved here; EBP is saved too, for certainty.
 */

#if defined(_WIN32) || defined(__MINGW32__)
#define CSYM(name) _##name
#else
#define CSYM(name) name
#endif

        .text
        .globl  CSYM(calderwick_call)
#if !defined(_WIN32) && !defined(__MINGW32__)
        .type   calderwick_call, @function
#endif
CSYM(calderwick_call):
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %edx          /* entry */
        movl    24(%esp), %ecx          /* m */
        pushl   %ecx
        movl    0(%ecx), %eax
        movl    4(%ecx), %esi
        cld
        call    *%edx
        popl    %ecx
        movl    %eax, 0(%ecx)
        movl    %esi, 4(%ecx)
        setc    %al
        movzbl  %al, %eax
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
#if !defined(_WIN32) && !defined(__MINGW32__)
        .size   calderwick_call, . - calderwick_call
        .section .note.GNU-stack, "", @progbits
#endif
