/*
 * Checks the script assembler against fixed bytes, against its own disassembler and against bad
 * input. The image is big-endian: a magic word and the function count, then for each function its
 * key, parameter count, code length in words and the code. The round trip compares images rather
 * than text, so the disassembler may word things differently as long as the bytes return.
 */
#include "tools/lib/script_asm.h"

#include <gtest/gtest.h>

#include "core/crc32.h"
#include "core/endian.h"

namespace {

// Every mnemonic once, labels both ways, text, floats, keys and raw words.
const char* kAll = R"(
.function every 2          ; name and declared parameters
top:
    nop
    nil r3
    bool r1, true
    bool r2, -5
    num r4, 1.5
    num r5, 0x7fc00000
    str r6, "tab\there \"quoted\" \x7f"
    udata r7, 0xdeadbeef
    udata r8, player
    move r9, r1
    getg r10, score
    setg score, r10
    copyg dst, src
    add r11, r1, r2
    sub r11, r1, r2
    mul r11, r1, r2
    div r11, r1, r2
    cat r-3, r1, r2
    not r12, r1
    eq r13, r1, r2
    ne r13, r1, r2
    lt r13, r1, r2
    gt r13, r1, r2
    and r13, r1, r2
    or r13, r1, r2
    newtable r14
    getf r15, r14, Name
    geti r15, r14, r1
    setf r14, "name", r15
    seti r14, r1, r15
    iter r16, r14, r17
    next r16, r17
    jt r1, top
    jf r1, tail
    call r10, 20, 2, r18
    call r10, 20, 0, -1
    line 42
    .word 36, 0xffffff99
tail:
    retv r18
    jmp top
    ret
.end
.function 0x00000007
.end
)";

TEST(ScriptAsm, EncodesTheFileLayout) {
    std::vector<uint8_t> image;
    std::string error;
    ASSERT_TRUE(ScriptAsm_Assemble(".function Fib 1\n getg r1, fib\n jmp L\nL:\n ret\n.end\n", image, error))
        << error;
    // 8 bytes of file header, 12 of function header and four code words: getg takes two
    // (instruction and key), jmp and ret one each.
    ASSERT_EQ(image.size(), 8u + 12 + 4 * 4);
    EXPECT_EQ(ReadBE32(&image[0]), 0x1BADBABEu);
    EXPECT_EQ(ReadBE32(&image[4]), 1u);
    // The source spells it Fib, so letter case must not change a function's key.
    EXPECT_EQ(ReadBE32(&image[8]), u32(Cinder::Crc32("fib")));
    EXPECT_EQ(ReadBE32(&image[12]), 1u);
    EXPECT_EQ(ReadBE32(&image[16]), 4u);
    EXPECT_EQ(ReadBE32(&image[20]), 0x00000107u); // getg r1
    EXPECT_EQ(ReadBE32(&image[24]), u32(Cinder::Crc32("fib")));
    // The opcode 0x1D sits in the low byte and the target above it, counted in words from the
    // function's start: getg fills 0 and 1, jmp is 2, so L is 3.
    EXPECT_EQ(ReadBE32(&image[28]), 0x0000031Du); // jmp to word 3
    EXPECT_EQ(ReadBE32(&image[32]), 33u);
}

TEST(ScriptAsm, DisassemblyAssemblesBackToTheSameImage) {
    std::vector<uint8_t> image, again;
    std::string error, text;
    ASSERT_TRUE(ScriptAsm_Assemble(kAll, image, error)) << error;
    ASSERT_TRUE(ScriptAsm_Disassemble(image.data(), image.size(), text, error)) << error;
    ASSERT_TRUE(ScriptAsm_Assemble(text, again, error)) << error << "\n" << text;
    EXPECT_EQ(image, again) << text;

    // Code that makes no sense disassembles to words that assemble back the same.
    std::vector<uint8_t> junk = image;
    // Damage only the first function's code, which starts at byte 20 and whose length in words is
    // at byte 16; both function headers stay readable. A step of 3 through 4-byte words reaches
    // opcode and operand bytes alike.
    for (size_t i = 20; i < 20 + 4 * ReadBE32(&image[16]); i += 3)
        junk[i] ^= 0xA5;
    ASSERT_TRUE(ScriptAsm_Disassemble(junk.data(), junk.size(), text, error)) << error;
    ASSERT_TRUE(ScriptAsm_Assemble(text, again, error)) << error << "\n" << text;
    EXPECT_EQ(junk, again);
}

TEST(ScriptAsm, ReportsTheLineOfAnError) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {".function f\n frob r1\n.end", "line 2: unknown instruction 'frob'"},
        {".function f\n add r1, r2\n.end", "line 2: add takes 3 operand(s)"},
        {".function f\n bool r256, 1\n.end", "line 2: register r256 out of range 0..255"},
        {".function f\n jmp nowhere\n.end", "line 2: unknown label 'nowhere'"},
        {".function f\n str r0, \"open\n.end", "line 2: unterminated string"},
        {".function f\n nop", "missing .end"},
        {"nop", "line 1: instruction outside a function"},
        {".function f\nx:\nx:\n.end", "line 3: label 'x' defined twice"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image;
        std::string error;
        EXPECT_FALSE(ScriptAsm_Assemble(c.text, image, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::string text, error;
    // One function is announced, but only 4 of its 12 header bytes follow.
    const uint8_t bad[] = {0x1B, 0xAD, 0xBA, 0xBE, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_FALSE(ScriptAsm_Disassemble(bad, sizeof bad, text, error));
}

} // namespace
