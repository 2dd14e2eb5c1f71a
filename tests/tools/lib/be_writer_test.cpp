/*
 * Writes values of mixed width, patches them in place and compares the raw bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tools/lib/be_writer.h"

TEST(BeWriter, WritesBigEndianAlignsAndPatches) {
    BeWriter w;
    w.U8(0x01);
    w.U16(0x0203);
    w.Align(4);
    w.U32(0x04050607);
    w.F32(1.0f);
    w.Align(4); // already aligned: nothing added
    w.Patch32(0, 0xAABBCCDD);
    w.Patch16(8, 0x1234);
    EXPECT_EQ(w.Buffer(),
              (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0x04, 0x05, 0x06, 0x07, 0x12, 0x34, 0x00, 0x00}));
    // Four bytes from offset 9 would end at 13, past the 12 written.
    EXPECT_THROW(w.Patch32(9, 0), std::out_of_range);
}
