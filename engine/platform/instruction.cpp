// The decoding behind instruction.h: the IA-32 prefixes, the one- and
// two-byte opcode maps as far as they say whether an instruction reaches
// memory or is refused to user code, the ModRM and SIB forms of both address
// sizes, and the accesses the string, stack and transfer instructions make
// without a ModRM byte.
//
// The verdict, in order:
// - an access that runs past the top of the address space (its last byte
//   wraps round to address 0) is a memory access at its first byte;
// - an instruction the processor may refuse to user code (privileged, I/O,
//   `int n`, a far transfer or a segment register load, whose selector it
//   checks) is refused;
// - any other instruction that reaches memory faulted on that memory (an
//   SSE operand that is not aligned, a segment register a word loaded with
//   the null selector);
// - what is left is refused.
// Only the accesses of the instructions that can also be refused need their
// exact sizes; for the rest an access of one byte tells the same.
#include "instruction.h"

namespace instruction {
namespace {

struct Access {
    uint32_t address, size;
};

bool wraps(const Access &access) { return access.address + (access.size - 1) < access.address; }

// The instruction's bytes, taken one by one; false once they run out.
class Bytes {
public:
    Bytes(const uint8_t *code, size_t count) : code_(code), count_(count < longest ? count : longest) {}

    bool next(uint8_t &byte) {
        if (at_ == count_) return false;
        byte = code_[at_++];
        return true;
    }

    // A little-endian immediate or displacement of 1, 2 or 4 bytes, a byte
    // one sign-extended.
    bool value(int size, uint32_t &out) {
        uint8_t b[4] = {};
        for (int k = 0; k < size; ++k)
            if (!next(b[k])) return false;
        if (size == 1)
            out = static_cast<uint32_t>(static_cast<int8_t>(b[0]));
        else if (size == 2)
            out = static_cast<uint32_t>(b[0] | b[1] << 8);
        else
            out = static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<uint32_t>(b[3]) << 24;
        return true;
    }

private:
    const uint8_t *code_;
    size_t count_, at_ = 0;
};

// What one instruction reaches and whether the processor may refuse it.
struct Decoded {
    Access accesses[2];
    int count = 0;
    bool refusable = false;

    void add(uint32_t address, uint32_t size) {
        if (count < 2) accesses[count++] = {address, size};
    }
};

class Decoder {
public:
    Decoder(const uint8_t *code, size_t count, const Registers &r) : in_(code, count), r_(r) {}

    // False when the bytes ran out or the instruction is none the decoder
    // knows to reach memory: it is then refused.
    bool decode(Decoded &d) {
        uint8_t op;
        for (;;) {  // the prefixes
            if (!in_.next(op)) return false;
            if (op == 0x66)
                operand_size_ = 2;
            else if (op == 0x67)
                short_addresses_ = true;
            else if (!(op == 0xf0 || op == 0xf2 || op == 0xf3 || op == 0x26 || op == 0x2e ||
                       op == 0x36 || op == 0x3e || op == 0x64 || op == 0x65))
                break;
        }
        if (op == 0x0f) return two_byte(d);
        if (op == 0xc4 || op == 0xc5) return load_far_or_vex(op, d);
        if (one_byte_has_modrm(op)) return with_modrm(op, d);
        return without_modrm(op, d);
    }

private:
    Bytes in_;
    const Registers &r_;
    uint32_t operand_size_ = 4;
    bool short_addresses_ = false;

    uint32_t sp() const { return r_[esp]; }
    uint32_t index_register(Register which) const {
        return short_addresses_ ? r_[which] & 0xffff : r_[which];
    }

    static bool one_byte_has_modrm(uint8_t op) {
        return (op < 0x40 && (op & 7) < 4) || op == 0x62 || op == 0x63 || op == 0x69 || op == 0x6b ||
               (op >= 0x80 && op <= 0x8f) || op == 0xc0 || op == 0xc1 || op == 0xc6 || op == 0xc7 ||
               (op >= 0xd0 && op <= 0xd3) || (op >= 0xd8 && op <= 0xdf) || op == 0xf6 || op == 0xf7 ||
               op == 0xfe || op == 0xff;
    }

    static bool two_byte_has_modrm(uint8_t op) {
        return !((op >= 0x04 && op <= 0x0b) || op == 0x0e || (op >= 0x30 && op <= 0x37) || op == 0x77 ||
                 (op >= 0x80 && op <= 0x8f) || (op >= 0xa0 && op <= 0xa2) || (op >= 0xa8 && op <= 0xaa) ||
                 (op >= 0xc8 && op <= 0xcf));
    }

    // The offset a ModRM byte's memory form makes, in either address size.
    bool operand(uint8_t modrm, uint32_t &address) {
        const int mod = modrm >> 6, rm = modrm & 7;
        uint32_t displacement = 0;
        if (short_addresses_) {
            // BX+SI, BX+DI, BP+SI, BP+DI, SI, DI, BP (a bare disp16 with mod
            // 0), BX; the sum wraps at 64 KB.
            static constexpr int first[8] = {ebx, ebx, ebp, ebp, esi, edi, ebp, ebx};
            static constexpr int second[8] = {esi, edi, esi, edi, -1, -1, -1, -1};
            if (mod == 0 && rm == 6) {
                if (!in_.value(2, address)) return false;
                return true;
            }
            if ((mod == 1 && !in_.value(1, displacement)) || (mod == 2 && !in_.value(2, displacement)))
                return false;
            address = r_[first[rm]] + (second[rm] < 0 ? 0 : r_[second[rm]]) + displacement;
            address &= 0xffff;
            return true;
        }
        if (rm == 4) {
            uint8_t sib;
            if (!in_.next(sib)) return false;
            const int scale = sib >> 6, index = (sib >> 3) & 7, base = sib & 7;
            address = index == esp ? 0 : r_[index] << scale;
            if (base == ebp && mod == 0) {
                uint32_t absolute;
                if (!in_.value(4, absolute)) return false;
                address += absolute;
            } else {
                address += r_[base];
            }
        } else if (rm == ebp && mod == 0) {
            if (!in_.value(4, address)) return false;
        } else {
            address = r_[rm];
        }
        if ((mod == 1 && !in_.value(1, displacement)) || (mod == 2 && !in_.value(4, displacement)))
            return false;
        address += displacement;
        return true;
    }

    // A ModRM operand of `size` bytes when it is in memory; `reg` gets the
    // ModRM byte's middle field.
    bool memory_operand(Decoded &d, uint32_t size, int &reg) {
        uint8_t modrm;
        if (!in_.next(modrm)) return false;
        reg = (modrm >> 3) & 7;
        if (modrm >> 6 == 3) return true;
        uint32_t address;
        if (!operand(modrm, address)) return false;
        d.add(address, size);
        return true;
    }

    bool with_modrm(uint8_t op, Decoded &d) {
        int reg;
        // One byte stands for the operand wherever the instruction makes no
        // other access that could be the one to wrap.
        const uint32_t size = 1;
        switch (op) {
            case 0x8d:  // lea forms an address and reaches nothing
                return memory_operand(d, size, reg) && (d.count = 0, true);
            case 0x8e:  // mov to a segment register: its selector is checked
                d.refusable = true;
                return memory_operand(d, 2, reg);
            case 0x8f:  // pop into a ModRM operand
                d.add(sp(), operand_size_);
                return memory_operand(d, operand_size_, reg);
            case 0x62:  // bound: a pair of bounds
                return memory_operand(d, 2 * operand_size_, reg);
            case 0xff: {
                if (!memory_operand(d, operand_size_, reg)) return false;
                if (reg == 2 || reg == 6) {  // call near and push: a cell pushed too
                    d.add(sp() - operand_size_, operand_size_);
                } else if (reg == 3 || reg == 5) {  // far call and jmp: a far pointer, a selector checked
                    if (d.count) d.accesses[0].size = operand_size_ + 2;
                    d.refusable = true;
                    if (reg == 3) d.add(sp() - 2 * operand_size_, 2 * operand_size_);
                }
                return true;
            }
            default:
                return memory_operand(d, size, reg);
        }
    }

    // C4 and C5 load a far pointer (les, lds) when their ModRM byte has a
    // memory form; with a register form they begin an instruction of the
    // vector extensions, whose own ModRM operand comes after their prefix
    // bytes and the opcode.
    bool load_far_or_vex(uint8_t op, Decoded &d) {
        uint8_t first;
        if (!in_.next(first)) return false;
        if (first >> 6 != 3) {
            uint32_t address;
            if (!operand(first, address)) return false;
            d.add(address, operand_size_ + 2);
            d.refusable = true;
            return true;
        }
        uint8_t skipped;
        if (op == 0xc4 && !in_.next(skipped)) return false;
        if (!in_.next(skipped)) return false;  // the opcode
        int reg;
        return memory_operand(d, 1, reg);
    }

    bool two_byte(Decoded &d) {
        uint8_t op;
        if (!in_.next(op)) return false;
        int reg;
        switch (op) {
            case 0x00:  // sldt, str, lldt, ltr, verr, verw
            case 0x01:  // sgdt, sidt, lgdt, lidt, smsw, lmsw, invlpg and the system forms
                d.refusable = true;
                return memory_operand(d, op == 0x00 ? 2 : 6, reg);
            case 0x20: case 0x21: case 0x22: case 0x23:  // mov to or from a control or debug register
                d.refusable = true;
                return true;
            case 0x0d: case 0x18: case 0x19: case 0x1a: case 0x1b:
            case 0x1c: case 0x1d: case 0x1e: case 0x1f:  // prefetches and hints reach nothing
                return memory_operand(d, 1, reg) && (d.count = 0, true);
            case 0x38: case 0x3a: {  // the three-byte maps
                uint8_t third;
                return in_.next(third) && memory_operand(d, 1, reg);
            }
            case 0xa0: case 0xa8:  // push fs, push gs
                d.add(sp() - operand_size_, operand_size_);
                return true;
            case 0xa1: case 0xa9:  // pop fs, pop gs: a selector checked
                d.add(sp(), operand_size_);
                d.refusable = true;
                return true;
            case 0xb2: case 0xb4: case 0xb5:  // lss, lfs, lgs
                d.refusable = true;
                return memory_operand(d, operand_size_ + 2, reg);
            default:
                break;
        }
        if (two_byte_has_modrm(op)) return memory_operand(d, 1, reg);
        // clts, invd, wbinvd, wrmsr, rdmsr, rdpmc, rdtsc where it is kept
        // from user code, sysexit and the rest without a ModRM byte.
        d.refusable = true;
        return true;
    }

    bool without_modrm(uint8_t op, Decoded &d) {
        const uint32_t size = op & 1 ? operand_size_ : 1;  // of the string and moffs forms
        uint32_t address;
        switch (op) {
            case 0x06: case 0x0e: case 0x16: case 0x1e:  // push a segment register
            case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x55: case 0x56: case 0x57:
            case 0x68: case 0x6a: case 0x9c:  // push an immediate, pushf
            case 0xe8: case 0xc8:  // call, enter
                d.add(sp() - operand_size_, operand_size_);
                return true;
            case 0x07: case 0x17: case 0x1f:  // pop a segment register: a selector checked
                d.add(sp(), operand_size_);
                d.refusable = true;
                return true;
            case 0x58: case 0x59: case 0x5a: case 0x5b: case 0x5c: case 0x5d: case 0x5e: case 0x5f:
            case 0x9d: case 0xc2: case 0xc3:  // pop, popf, ret
                d.add(sp(), operand_size_);
                return true;
            case 0x60:  // pusha
                d.add(sp() - 8 * operand_size_, 8 * operand_size_);
                return true;
            case 0x61:  // popa
                d.add(sp(), 8 * operand_size_);
                return true;
            case 0xc9:  // leave: the frame's saved EBP
                d.add(r_[ebp], operand_size_);
                return true;
            case 0xca: case 0xcb:  // far return: a selector checked
                d.add(sp(), 2 * operand_size_);
                d.refusable = true;
                return true;
            case 0xcf:  // iret
                d.add(sp(), 3 * operand_size_);
                d.refusable = true;
                return true;
            case 0x9a:  // far call
                d.add(sp() - 2 * operand_size_, 2 * operand_size_);
                d.refusable = true;
                return true;
            case 0xa0: case 0xa1: case 0xa2: case 0xa3:  // mov between EAX and a fixed address
                if (!in_.value(short_addresses_ ? 2 : 4, address)) return false;
                d.add(address, size);
                return true;
            case 0xa4: case 0xa5: case 0xa6: case 0xa7:  // movs, cmps
                d.add(index_register(esi), size);
                d.add(index_register(edi), size);
                return true;
            case 0xaa: case 0xab: case 0xae: case 0xaf:  // stos, scas
                d.add(index_register(edi), size);
                return true;
            case 0xac: case 0xad:  // lods
                d.add(index_register(esi), size);
                return true;
            case 0xd7:  // xlat
                d.add(index_register(ebx) + (r_[eax] & 0xff), 1);
                return true;
            case 0x6c: case 0x6d:  // ins: the port is checked first
                d.add(index_register(edi), size);
                d.refusable = true;
                return true;
            case 0x6e: case 0x6f:  // outs
                d.add(index_register(esi), size);
                d.refusable = true;
                return true;
            default:
                // hlt, cli, sti, in, out, int n, a far jmp, and whatever else
                // reaches no memory.
                d.refusable = true;
                return true;
        }
    }
};

}  // namespace

Verdict protection_fault(const uint8_t *code, size_t count, const Registers &registers) {
    Decoded d;
    if (!Decoder(code, count, registers).decode(d)) return {false, 0};
    for (int k = 0; k < d.count; ++k)
        if (wraps(d.accesses[k])) return {true, d.accesses[k].address};
    if (d.refusable || d.count == 0) return {false, 0};
    return {true, d.accesses[0].address};
}

bool reaches(const uint8_t *code, size_t count, const Registers &registers, uint32_t address) {
    Decoded d;
    if (!Decoder(code, count, registers).decode(d)) return false;
    for (int k = 0; k < d.count; ++k)
        if (address - d.accesses[k].address < d.accesses[k].size) return true;
    return false;
}

}  // namespace instruction
