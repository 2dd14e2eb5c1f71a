// Streamed items over a temporary disc: the drawn scene's set-up with the instance data-set fix-ups
// too, and its stream environment made at once; the tests write stream files and data sets with the
// toolkit.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/rom_instance.h"
#include "core/stream/stream_mgr.h"
#include "tests/render/scene_fixture.h"
#include "tools/lib/stream_file_writer.h"

inline u32 ItemKey(const char* name) {
    return Cinder::Crc32(name).Value();
}

class StreamItemsTest : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        RomInstance_RegisterDatasetFixups();
        env = std::make_unique<StreamEnv>();
    }

    struct StreamFileDesc {
        int type;
        std::string name;
        std::vector<std::pair<const char*, std::vector<u8>>> items;
        int priority = 100;
    };
    // Writes the stream files (each holding its items under their names' keys), registers them and
    // waits for their indexes.
    void StreamFiles(const std::vector<StreamFileDesc>& files) {
        for (const StreamFileDesc& f : files) {
            StreamFileWriter w{u32(f.type)};
            for (auto& [name, bytes] : f.items)
                w.Add(ItemKey(name), bytes);
            env->Write(f.name, w.Build());
        }
        for (const StreamFileDesc& f : files)
            ASSERT_EQ(env->AddStreamFile(f.type, f.name, f.priority), 1) << f.name;
        ASSERT_TRUE(env->Settle());
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            env->Frame();
    }
};
