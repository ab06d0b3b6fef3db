/* A C program that embeds the engine: it boots it, hands it strings to
 * evaluate, reads the results off the data stack and carries on after a
 * fault.
 *
 * Build against an installed engine, for 32 bits:
 *   cc -m32 embed.c $(pkg-config --cflags --libs calderwick) -o embed
 * or with CMake: find_package(Calderwick) and link Calderwick::host (see
 * CMakeLists.txt beside this file).
 */
#include <stdio.h>
#include <string.h>

#include <calderwick.h>

/* The engine writes its own output straight to the console; flush ours
 * before each call so that the two arrive in order. */
static int eval(calderwick_machine *m, const char *text)
{
    fflush(stdout);
    return calderwick_eval_string(m, text, strlen(text));
}

int main(void)
{
    /* The data stack the strings work on: 256 cells of our own. */
    static uint32_t cells[256];
    calderwick_machine m = {0, 0, 0};

    /* Console handles first, then the start-up text that defines the
     * everyday words.  calderwick_init works on the engine's own stack,
     * which this program does not use. */
    calderwick_call(calderwick_attach, &m);
    calderwick_call(calderwick_init, &m);
    calderwick_stack_init(&m, cells, 256);

    /* Results come back on the stack: the top in m.tos, the rest below. */
    eval(&m, "2 3 + 10 * 6");
    int six = (int)calderwick_pop(&m);
    int fifty = (int)calderwick_pop(&m);
    printf("2 3 + 10 * 6 leaves %d and %d, depth now %d\n", fifty, six, calderwick_depth(&m));

    /* Definitions stay for later strings; values pushed by the host are
     * the string's arguments. */
    eval(&m, ": cube dup dup * * ;");
    calderwick_push(&m, 7);
    eval(&m, "cube");
    printf("7 cube gives %d\n", (int)calderwick_pop(&m));

    /* The engine prints through its own console output. */
    eval(&m, ".\" hello from Forth\" cr");

    /* A fault prints its report, abandons the string and comes back with
     * the carry flag set, which calderwick_eval_string returns.  The items
     * the host had pushed before the string are handed back. */
    calderwick_push(&m, 1234);
    int faulted = eval(&m, "1 0 / 99");
    int depth = calderwick_depth(&m);
    printf("1 0 / faulted: %d, depth %d, top %d\n", faulted, depth, (int)calderwick_pop(&m));

    /* The engine goes on, with what it had defined before the fault. */
    faulted = eval(&m, "3 cube");
    printf("afterwards: faulted %d, 3 cube gives %d\n", faulted, (int)calderwick_pop(&m));
    return 0;
}
