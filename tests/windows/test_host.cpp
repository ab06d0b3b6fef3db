// The test host: the launcher's calls, made by a console program.  Under Wine
// a windowed program's console of its own is not connected to the pipes a
// test gives it; a console program's standard handles are.  So this host
// makes the same calls as the launcher, in the same order, on the same
// stack, and the console it has is the one it was started with: AllocConsole
// finds it there already and changes nothing.
#include "calderwick.h"
#include "platform.h"

int main() {
    calderwick_machine machine{};
    AllocConsole();
    calderwick_call(calderwick_attach, &machine);
    calderwick_call(calderwick_init, &machine);
    calderwick_call(calderwick_interpreter, &machine);
    ExitProcess(0);
}
