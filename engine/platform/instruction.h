// What a faulting instruction did, read from its bytes and the registers it
// ran with.  Shared by every platform: it reads bytes and a register set, and
// knows nothing of the operating system that handed them over.
//
// A protection fault that comes without an address says nothing of its
// cause: the processor raises the same exception for a privileged
// instruction (`hlt`, `cli`, `in`, `int n`), for a segment register loaded
// with a selector it refuses, and, on some processors, for a memory access
// that runs past the top of the address space (a cell read at -1), which
// others report as a page fault at the address.  The kind of fault is
// decided by the instruction instead: the memory it reaches, worked out from
// its prefixes, its opcode and its ModRM and SIB bytes, and whether it is one
// the processor refuses to user code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace instruction {

// The general registers in the order the encoding numbers them.
enum Register { eax, ecx, edx, ebx, esp, ebp, esi, edi };
using Registers = uint32_t[8];

// The verdict on a protection fault: a memory access at `address` that
// could not be made, or an instruction refused (privileged, undefined, or a
// selector the processor would not load).
struct Verdict {
    bool memory;
    uint32_t address;
};

// `code` holds the first `count` bytes of the instruction that faulted (up
// to 15; fewer when the rest could not be read).  Bytes that run out before
// the instruction is decoded make it refused.
Verdict protection_fault(const uint8_t *code, size_t count, const Registers &registers);

// Whether one of the instruction's own accesses takes in `address`: a page
// fault of an instruction that could also have been refused (`mov ds, [0]`)
// is told from the refusal by the address the platform reported.  The sizes
// are exact for the instructions that can be refused.
bool reaches(const uint8_t *code, size_t count, const Registers &registers, uint32_t address);

// The longest instruction the processor accepts.
constexpr size_t longest = 15;

}  // namespace instruction
