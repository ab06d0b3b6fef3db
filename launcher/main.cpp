// The launcher: a console for the engine, five calls and an exit code of 0.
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
