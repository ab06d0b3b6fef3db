// The verdict on a protection fault that came without an address, from the
// instruction's bytes and registers alone: what the platforms decide a fault
// by on processors that raise it for an access wrapping past the top of the
// address space.  Run here on any processor, whichever exception it raises.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "instruction.h"

namespace {

using instruction::Registers;

struct Case {
    const char *name;
    std::vector<uint8_t> code;
    uint32_t eax, esp;       // the other registers are 0 but ECX, 0x1000
    bool memory;
    uint32_t address;        // for a memory access
};

constexpr uint32_t stack = 0x00400000;
constexpr bool memory = true, refused = false;

const std::vector<Case> &cases()
{
    static const std::vector<Case> table = {
        // ---- Accesses that wrap past 4 GB ------------------------------------
        {"CellReadAtMinusOne", {0x8b, 0x00}, 0xffffffff, stack, memory, 0xffffffff},  // mov eax, [eax]
        {"CellStoreAtMinusThree", {0x89, 0x10}, 0xfffffffd, stack, memory, 0xfffffffd},
        {"AddToACell", {0x01, 0x10}, 0xffffffff, stack, memory, 0xffffffff},        // add [eax], edx
        {"ByteDisplacementWrapsIt", {0x8b, 0x40, 0xfc}, 2, stack, memory, 0xfffffffe},  // mov eax, [eax-4]
        {"Disp32Only", {0xa1, 0xfe, 0xff, 0xff, 0xff}, 0, stack, memory, 0xfffffffe},
        {"SibScaledIndex", {0x8b, 0x04, 0x81}, 0x3fffffff, stack, memory, 0x1000 + 0xfffffffc},
        {"SibNoBaseDisp32", {0x8b, 0x04, 0x05, 0xff, 0xff, 0xff, 0xff}, 0, stack, memory, 0xffffffff},
        {"SixteenBitAddressing", {0x67, 0x8b, 0x07}, 0, stack, memory, 0},  // mov eax, [bx]
        {"PrefixedWordRead", {0x66, 0x8b, 0x00}, 0xffffffff, stack, memory, 0xffffffff},
        {"BoundPair", {0x62, 0x00}, 0xfffffffb, stack, memory, 0xfffffffb},
        {"CallThroughACell", {0xff, 0x10}, 0xffffffff, stack, memory, 0xffffffff},
        {"X87Load", {0xdd, 0x00}, 0xfffffffc, stack, memory, 0xfffffffc},  // fld qword [eax]
        {"VexLoad", {0xc5, 0xf8, 0x28, 0x00}, 0xfffffff1, stack, memory, 0xfffffff1},  // vmovaps
        {"StringStore", {0xab}, 0, stack, memory, 0},  // stos at EDI
        // ---- The stack pointer wrapped ---------------------------------------
        {"PushWithEspAt2", {0x50}, 0, 2, memory, 0xfffffffe},
        {"PopWithEspAtMinus2", {0x58}, 0, 0xfffffffe, memory, 0xfffffffe},
        {"CallWithEspAt2", {0xe8, 0, 0, 0, 0}, 0, 2, memory, 0xfffffffe},
        {"ReturnWithEspAtMinus1", {0xc3}, 0, 0xffffffff, memory, 0xffffffff},
        {"PushaWithEspAt16", {0x60}, 0, 16, memory, 0xfffffff0},
        // ---- An access that does not wrap still faulted on its memory ---------
        {"MisalignedSseOperand", {0x0f, 0x28, 0x00}, 1, stack, memory, 1},  // movaps xmm0, [eax]
        {"LeaReachesNothing", {0x8d, 0x00}, 0xffffffff, stack, refused, 0},
        // ---- Refused to user code --------------------------------------------
        {"Hlt", {0xf4}, 0, stack, refused, 0},
        {"Cli", {0xfa}, 0, stack, refused, 0},
        {"InFromDx", {0xec}, 0, stack, refused, 0},
        {"OutsChecksThePortFirst", {0x6e}, 0, stack, refused, 0},
        {"IntN", {0xcd, 0x21}, 0, stack, refused, 0},
        {"SegmentLoadFromARegister", {0x8e, 0xd8}, 0x1234, stack, refused, 0},  // mov ds, ax
        {"SegmentLoadFromMemory", {0x8e, 0x18}, 0x2000, stack, refused, 0},   // mov ds, [eax]
        {"SegmentLoadWrappingIsMemory", {0x8e, 0x18}, 0xffffffff, stack, memory, 0xffffffff},
        {"PopDs", {0x1f}, 0, stack, refused, 0},
        {"FarJump", {0xea, 0, 0, 0, 0, 0x33, 0}, 0, stack, refused, 0},
        {"FarPointerLoadWraps", {0xc5, 0x00}, 0xfffffffc, stack, memory, 0xfffffffc},  // lds eax, [eax]
        {"ControlRegister", {0x0f, 0x22, 0xd8}, 0, stack, refused, 0},
        {"Wrmsr", {0x0f, 0x30}, 0, stack, refused, 0},
        {"Lgdt", {0x0f, 0x01, 0x10}, 0x2000, stack, refused, 0},
        {"Iret", {0xcf}, 0, stack, refused, 0},
        // ---- Bytes that run out --------------------------------------------------
        {"NothingReadable", {}, 0, stack, refused, 0},
        {"CutOffInsideTheSib", {0x8b, 0x04}, 0xffffffff, stack, refused, 0},
        {"OnlyPrefixes", std::vector<uint8_t>(15, 0x66), 0, stack, refused, 0},
    };
    return table;
}

class Decoder : public testing::TestWithParam<Case> {};

TEST_P(Decoder, DecidesTheFault)
{
    const Case &c = GetParam();
    const Registers registers = {c.eax, 0x1000, 0, 0, c.esp, 0, 0, 0};
    const instruction::Verdict verdict = instruction::protection_fault(c.code.data(), c.code.size(), registers);
    EXPECT_EQ(verdict.memory, c.memory);
    if (c.memory) EXPECT_EQ(verdict.address, c.address);
}

INSTANTIATE_TEST_SUITE_P(Faults, Decoder, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A page fault of an instruction that could also have been refused is told
// from the refusal by the address: it lies in one of the instruction's own
// accesses, whose sizes are exact for such instructions.
TEST(Decoder, ReachesOnlyTheInstructionsOwnAccesses)
{
    const Registers registers = {0x2000, 0, 0, 0, stack, 0, 0, 0};
    const uint8_t segment_load[] = {0x8e, 0x18};  // mov ds, [eax]: two bytes
    EXPECT_TRUE(instruction::reaches(segment_load, sizeof segment_load, registers, 0x2001));
    EXPECT_FALSE(instruction::reaches(segment_load, sizeof segment_load, registers, 0x2002));
    EXPECT_FALSE(instruction::reaches(segment_load, sizeof segment_load, registers, 0x1230));
    const uint8_t far_return[] = {0xcb};  // retf: two cells at ESP
    EXPECT_TRUE(instruction::reaches(far_return, sizeof far_return, registers, stack + 7));
    EXPECT_FALSE(instruction::reaches(far_return, sizeof far_return, registers, stack + 8));
}

}  // namespace
