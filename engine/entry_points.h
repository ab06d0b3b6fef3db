/*
 * The engine's exported entry points, in the order of the entry table: the
 * one list from which the kernel's table of entry routines, the exported
 * stubs and the exports of both platforms are made.  Each row is
 * ENTRY(index, exported name, the kernel routine's label).  Plain macros
 * only: the stubs' assembly source includes this file too.
 */
#ifndef CALDERWICK_ENTRY_POINTS_H
#define CALDERWICK_ENTRY_POINTS_H

#define CALDERWICK_ENTRY_POINTS(ENTRY)                \
    ENTRY(0, calderwick_attach, attach_)              \
    ENTRY(1, calderwick_init, init_)                  \
    ENTRY(2, calderwick_interpreter, interpreter_)    \
    ENTRY(3, calderwick_eval, host_eval_)

#define CALDERWICK_ENTRY_COUNT 4

#endif
