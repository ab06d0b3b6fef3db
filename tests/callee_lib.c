/* Functions for the foreign-call transcripts to call, in both conventions.
 *
 * The record functions keep the arguments they saw, so a test can read them
 * back through seen_arg and seen_count, and return a value whose digits show
 * the order they came in.  The misalign functions return how far the stack
 * was from a 16-byte boundary at the call (0 when aligned), and sse_store
 * makes an aligned SSE move into a local, which faults when the caller left
 * the stack misaligned, as compiled library code would.
 */
#include <stdint.h>

#define STDCALL __attribute__((stdcall))
#define EXPORT __attribute__((visibility("default")))

static int seen[8];
static int seen_n;

static void note(int n, const int *args)
{
    seen_n = n;
    for (int k = 0; k < n; ++k)
        seen[k] = args[k];
}

/* ---- Callee cleanup: the function removes its own arguments ---------- */

EXPORT int STDCALL record0(void)
{
    note(0, 0);
    return 42;
}

EXPORT int STDCALL record2(int a, int b)
{
    const int args[] = {a, b};
    note(2, args);
    return a * 10 + b;
}

EXPORT int STDCALL record3(int a, int b, int c)
{
    const int args[] = {a, b, c};
    note(3, args);
    return a * 100 + b * 10 + c;
}

/* The same arguments, read the other way round: a second function of the
 * same shape to store into a function cell. */
EXPORT int STDCALL reverse3(int a, int b, int c)
{
    const int args[] = {a, b, c};
    note(3, args);
    return c * 100 + b * 10 + a;
}

EXPORT int STDCALL record6(int a, int b, int c, int d, int e, int f)
{
    const int args[] = {a, b, c, d, e, f};
    note(6, args);
    return ((((a * 10 + b) * 10 + c) * 10 + d) * 10 + e) * 10 + f;
}

/* ---- Caller cleanup ----------------------------------------------------- */

EXPORT int crecord3(int a, int b, int c)
{
    const int args[] = {a, b, c};
    note(3, args);
    return a * 100 + b * 10 + c;
}

/* What the last record function saw: its argument count, and each argument. */
EXPORT int seen_count(void) { return seen_n; }
EXPORT int seen_arg(int k) { return k >= 0 && k < seen_n ? seen[k] : -1; }

/* ---- The stack at entry ---------------------------------------------------
 *
 * With the stack aligned at the call, the return address leaves ESP 4 below
 * a boundary and the saved frame pointer 8 below it, which is where the frame
 * address points. */
#define MISALIGNMENT() ((int)(((uintptr_t)__builtin_frame_address(0) + 8) % 16))

EXPORT int STDCALL misalign0(void) { return MISALIGNMENT(); }
EXPORT int STDCALL misalign1(int a) { (void)a; return MISALIGNMENT(); }
EXPORT int STDCALL misalign2(int a, int b) { (void)a; (void)b; return MISALIGNMENT(); }
EXPORT int STDCALL misalign3(int a, int b, int c) { (void)a; (void)b; (void)c; return MISALIGNMENT(); }

/* Caller cleanup lets one function take any number of arguments and ignore
 * them, so a test can call it with every count. */
EXPORT int cmisalign() { return MISALIGNMENT(); }

/* movaps faults on an address that is not a multiple of 16; the compiler
 * places the aligned local by the 16-byte alignment the caller promised. */
EXPORT __attribute__((target("sse"))) int sse_store(void)
{
    float slot[4] __attribute__((aligned(16)));
    __asm__ volatile("xorps %%xmm0, %%xmm0\n\tmovaps %%xmm0, %0" : "=m"(slot) : : "xmm0");
    return 1 + (int)slot[0];
}

/* ---- The x87 unit across calls ------------------------------------------ */

/* A floating-point result, which the convention returns on the x87 stack
 * for the caller to pop. */
EXPORT double half(int a) { return a / 2.0; }

/* How many x87 registers hold a value: 0 when the stack is empty, as the
 * convention has it at every call.  From the stack's top in the status
 * word, which is 0 when empty and counts down as values are pushed. */
EXPORT int x87_in_use(void)
{
    uint16_t status;
    __asm__ volatile("fnstsw %0" : "=m"(status));
    return (8 - ((status >> 11) & 7)) & 7;
}
