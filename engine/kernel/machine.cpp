// The machine model's own words: the data stack and byte copies.
#include "kernel.h"

namespace kernel {

// ( i*x -- )  The data stack pointer goes back to the empty position.  The TOS
// register keeps its value, which is then no item.
void Kernel::lay_reset() {
    mov(dsp, stack_empty_);
    ret();
}

// ( src dst n -- )  Copies n bytes upward, each read after the one before it
// was written, so a destination overlapping the source from above repeats the
// first dst-src bytes.  movsb is defined byte by byte and keeps that meaning
// however the processor speeds it up.  Changes ECX, EDX and EDI.
void Kernel::lay_cmove() {
    mov(ecx, tos);
    mov(edi, ptr[dsp]);
    mov(edx, dsp);
    mov(dsp, ptr[dsp + 4]);
    L(cmove_copy_);
    rep();
    movsb();
    lea(dsp, ptr[edx + 8]);
    pop_tos();
    ret();
}

}  // namespace kernel
