/* Calderwick: the host interface of the engine library.
 *
 * The engine exports four entry points.  They are not ordinary C functions:
 * they run in the engine's own machine model, in which the top of the data
 * stack (TOS) lives in EAX and ESI points at the second item, the data stack
 * growing toward lower addresses one 32-bit cell at a time.
 *
 *   calderwick_attach       needs nothing.  Fetches the console handles, sets
 *                           the console input mode and the title.  Returns
 *                           with every general register as on entry.
 *   calderwick_init         needs nothing.  Empties the engine's own data
 *                           stack and evaluates the bootstrap text.  Returns
 *                           the TOS in EAX and the data stack pointer in ESI;
 *                           EBX, ECX, EDX and EDI may have changed.
 *   calderwick_interpreter  needs calderwick_init to have run.  Repeats the
 *                           console set-up and runs the interpreter on the
 *                           console until the word `bye` runs (or console
 *                           input ends).  Returns EAX and ESI as `bye` saved
 *                           them; EBX, ECX, EDX and EDI may have changed.
 *   calderwick_eval         the word `eval`: EAX holds the length of a
 *                           string, ESI addresses a cell holding its address,
 *                           with free memory below for the stack to grow
 *                           into.  Evaluates the string and returns EAX and
 *                           ESI as its words left them, with the carry flag
 *                           clear; EBX, ECX, EDX and EDI may have changed.
 *                           Works before calderwick_init too, with the kernel
 *                           words only.
 *
 * Faults.  When a processor fault (a division by zero, an address that is not
 * mapped, an exhausted return stack...) or a limit of the engine (a full
 * header or code space...) stops an evaluation, the engine prints a one-line
 * report on the console and abandons every evaluation in progress.  Under
 * calderwick_eval control then returns to the host with the carry flag SET:
 * the string's two items are consumed and the host's stack below them is
 * handed back (EAX = the item that lay under the string's address, ESI = the
 * entry ESI + 8); the dictionary and code space keep what the string had
 * made before the fault.  The process and the engine stay usable.  Under
 * calderwick_interpreter the console session simply goes on with an empty
 * data stack and the next line.  `bye` run while a string is under
 * evaluation leaves every string and returns to the host, carry clear.
 *
 * The console.  When standard output is a file or a pipe rather than a
 * terminal, the engine's output is gathered into blocks (on Linux), and a
 * regular file on standard input is read ahead.  Before calderwick_init,
 * calderwick_interpreter and calderwick_eval return, and before every foreign
 * call, the output is written out and the input's file position set back to
 * the first byte the engine has not used, so that what the host writes or
 * reads next follows on exactly.
 *
 * Signals (Linux).  The first entry other than calderwick_attach takes
 * SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGTRAP over; whatever is not the
 * engine's own fault goes on to the action the host had before, so install
 * your handlers first.  A fault is the engine's when the processor raised it
 * on the thread of the running entry, below that entry's rescue frame on the
 * stack or in the engine's own code: a fault outside any entry, on another
 * thread, in the host's own frames after it left an entry by longjmp, or a
 * signal sent by a process, is the host's.  Each thread that enters the
 * engine uses its own signal stack if it has one of 16 KB or more, or gets
 * one of 64 KB that is freed when the thread ends; its first entry also
 * unblocks the fault signals in it.  Both are looked at on a thread's first
 * entry only: do not disable a thread's signal stack or block the fault
 * signals in it afterwards, and let no signal handler of yours that may
 * interrupt the engine fault (the engine would take the fault for its own
 * and abandon the handler, its blocked signals still blocked).  On a
 * terminal, calderwick_attach keeps the host's handlers for SIGINT,
 * SIGTERM, SIGHUP and SIGQUIT, calling them after putting the terminal's
 * settings back; while calderwick_interpreter runs, Ctrl+C stops the running
 * word instead (the report "interrupted") or drops the line being typed.
 * The terminal is in the engine's single-byte mode only while the engine
 * reads it: every entry gives the host its settings back when it returns.
 * SIGPIPE keeps the host's action: the engine holds it off around its own
 * writes only, so that its output into a closed pipe is lost and nothing
 * more.  errno is left as the engine found it.  Before calderwick_attach
 * the engine's output goes nowhere and `key` finds the input at its end.
 *
 * Threads.  The engine keeps all its state in global memory and takes no
 * locks: it runs on one thread at a time.  An entry other than
 * calderwick_attach made on a second thread while an entry runs on another (a C function that the running entry
 * called may enter again on the same thread) is refused: it reports "engine
 * busy on another thread" on standard error and returns at once with the
 * carry flag set, EAX and ESI as they came, and nothing changed.  Two
 * threads that enter at the same instant, with no entry running yet, are
 * not told apart: call it from one thread at a time.
 *
 * None of them takes or leaves anything on the processor stack, EBP is never
 * touched, and the direction flag must be clear on entry.
 *
 * calderwick_call() below makes any of them callable from C or C++: it saves
 * what the C calling convention expects a function to keep, loads EAX and ESI
 * from a calderwick_machine, enters the engine and stores them back.
 */
#ifndef CALDERWICK_H
#define CALDERWICK_H

#include <stddef.h>
#include <stdint.h>

/* The engine's version, the one `version#` gives and `.version` prints:
 * for a host that checks at compile time what it is built against. */
#define CALDERWICK_VERSION_MAJOR 7
#define CALDERWICK_VERSION_MINOR 6
#define CALDERWICK_VERSION_PATCH 0
#define calderwick_version "7.6.0"

#ifdef __cplusplus
extern "C" {
#endif

/* The entry points.  Take their addresses; call them only through
 * calderwick_call(). */
void calderwick_attach(void);
void calderwick_init(void);
void calderwick_interpreter(void);
void calderwick_eval(void);

/* The engine's two machine registers as a host holds them between calls. */
typedef struct calderwick_machine {
    uint32_t tos;   /* EAX: the top item (meaningless when the stack is empty) */
    uint32_t sp;    /* ESI: the address of the second item */
    uint32_t empty; /* the host stack's empty position, for depth counts */
} calderwick_machine;

/* Enters `entry` with EAX = m->tos and ESI = m->sp and stores both back on
 * return.  Keeps EBX, ESI, EDI and EBP for the caller.  Returns the carry
 * flag the entry returned with: for calderwick_eval (and calderwick_init) 1
 * when a fault abandoned the evaluation, 0 when it ran to its end; for any
 * entry 1 when it was refused because another thread's entry runs. */
int calderwick_call(void (*entry)(void), calderwick_machine *m);

/* A data stack of the host's own for calderwick_eval: `cells` provides the
 * room, the stack starts empty at its top end. */
static inline void calderwick_stack_init(calderwick_machine *m, uint32_t *cells, size_t count)
{
    m->tos = 0;
    m->sp = (uint32_t)(uintptr_t)(cells + count);
    m->empty = m->sp;
}

static inline void calderwick_push(calderwick_machine *m, uint32_t x)
{
    m->sp -= 4;
    *(uint32_t *)(uintptr_t)m->sp = m->tos;
    m->tos = x;
}

static inline uint32_t calderwick_pop(calderwick_machine *m)
{
    uint32_t x = m->tos;
    m->tos = *(uint32_t *)(uintptr_t)m->sp;
    m->sp += 4;
    return x;
}

/* Items on the host's stack; negative after more pops than pushes. */
static inline int32_t calderwick_depth(const calderwick_machine *m)
{
    return (int32_t)(m->empty - m->sp) / 4;
}

/* Pushes the string and its length and calls calderwick_eval.  The text must
 * stay in place, unchanged, until the call returns.  Returns 1 when a fault
 * abandoned the evaluation, 0 otherwise. */
static inline int calderwick_eval_string(calderwick_machine *m, const char *text, size_t len)
{
    calderwick_push(m, (uint32_t)(uintptr_t)text);
    calderwick_push(m, (uint32_t)len);
    return calderwick_call(calderwick_eval, m);
}

#ifdef __cplusplus
}
#endif

#endif /* CALDERWICK_H */
