// The attack descriptor types as loaded from binary files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "combat/attack_desc.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "tests/support/report_capture.h"
#include "tools/lib/be_writer.h"
#include "tools/lib/desc_writer.h"

namespace {

// A button mapping whose count lies outside its five rows is cut by the loader like any other count
// past its array, reported with the type and the record.
TEST(AttackDescriptors, AButtonMappingCountPastItsRowsIsRefusedWithAReport) {
    DescMgr::Create(0x10000);
    AttackDefinitionDesc_Register();
    const u32 type = Cinder::Crc32("attackbuttonmapping").Value(), file = Cinder::Crc32("attacks.ddf").Value();
    for (s32 count : {6, -1, 1000000}) {
        SCOPED_TRACE(count);
        const u32 key = Cinder::Crc32("mapping").Value() + u32(count);
        BeWriter image;
        image.U32(u32(count));
        for (int i = 0; i < 15; ++i)
            image.U32(0);
        DescBinaryWriter w;
        const std::vector<uint8_t> bytes = image.Take();
        w.AddImage(key, type, bytes.data(), u32(bytes.size()));
        const std::vector<uint8_t> out = w.Take();
        ReportCapture capture;
        ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(out.data()), int(out.size()), int(file)), 1);
        const void* record = DescMgr::FindID(int(key), int(type));
        ASSERT_NE(record, nullptr);
        s32 loaded;
        std::memcpy(&loaded, record, 4);
        EXPECT_EQ(loaded, count < 0 ? 0 : 5);
        char label[80];
        std::snprintf(label, sizeof label, "file %08x: the \"attackbuttonmapping\" %08x counts %d", file, key, count);
        EXPECT_NE(gReports.find(label), std::string::npos) << gReports;
    }
    DescMgr::Destroy();
}

} // namespace
