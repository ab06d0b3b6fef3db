/* The launcher: a console for the engine, five calls and an exit code of 0.
 * It reads no command line, no environment and no files, and prints nothing
 * of its own. */
#include "calderwick.h"

#if defined(_WIN32)

/* The two kernel32 operations the launcher makes itself. */
__declspec(dllimport) int __stdcall AllocConsole(void);
__declspec(dllimport) __attribute__((noreturn)) void __stdcall ExitProcess(unsigned code);

/* The program's entry, with no C runtime before it (the build names it as
 * the entry point): nothing runs before the first of the five calls. */
__attribute__((noreturn)) void launcher_start(void)
{
    calderwick_machine machine = {0, 0, 0};
    AllocConsole();
    calderwick_call(calderwick_attach, &machine);
    calderwick_call(calderwick_init, &machine);
    calderwick_call(calderwick_interpreter, &machine);
    ExitProcess(0);
}

#else

/* The terminal the launcher was started from is its console. */
int main(void)
{
    calderwick_machine machine = {0, 0, 0};
    calderwick_call(calderwick_attach, &machine);
    calderwick_call(calderwick_init, &machine);
    calderwick_call(calderwick_interpreter, &machine);
    return 0;
}

#endif
