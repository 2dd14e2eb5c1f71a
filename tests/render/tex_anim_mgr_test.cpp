// Texture animations: frames advance by their display times, a frame texture that is not loaded
// holds the previous frame, streamed frame textures are waited for, and the manager's tables keep
// one helper per name.
#include <gtest/gtest.h>

#include "core/files/database.h"
#include "render/tex_rom_str.h"
#include "render/gl/gl_texture.h"
#include "render/tex_anim_mgr.h"
#include "render/tex_rom.h"
#include "tests/support/engine_bytes.h"
#include "tests/core/stream/stream_items_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/tex_rom_writer.h"

namespace {

std::vector<u8> Plain(u8 r, u8 g, u8 b) {
    return TexRomWriter_Build(TexRomWriter_Solid(8, 8, r, g, b), TexRomWriterOptions{});
}

// An animated record: its own image for 0.5 s, then the named frames for 0.25 s each.
std::vector<u8> Animated(const std::vector<const char*>& frames) {
    TexRomWriterOptions o;
    o.frame0Time = 0.5f;
    for (const char* f : frames)
        o.frames.push_back({0.25f, ItemKey(f)});
    return TexRomWriter_Build(TexRomWriter_Solid(8, 8, 255, 255, 255), o);
}

class TexAnim : public StreamItemsTest {
  protected:
    // The id of the texture object the animated texture currently shows, 0 for its own image.
    static u32 Shown(const char* animated) {
        auto* t = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(ItemKey(animated)));
        return t && t->animFrame ? t->animFrame->id : 0;
    }
};

TEST_F(TexAnim, FramesAdvanceByTheirDisplayTimes) {
    DatasetWriter ds;
    ds.Part(DATASET_TEXTURE).Add(ItemKey("f1"), Plain(255, 0, 0));
    ds.Part(DATASET_TEXTURE).Add(ItemKey("f2"), Plain(0, 255, 0));
    ds.Part(DATASET_TEXTURE).Add(ItemKey("water"), Animated({"f1", "f2"}));
    ASSERT_NE(env->LoadDataset("sets/water", ds.Build()), nullptr);
    TexRomAnimHelper* h = TexAnimMgr::FindHelper(ItemKey("water"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->mvFrameCount, 3);
    EXPECT_EQ(h->mapStreams[1], nullptr) << "frames of a data set are not streamed";

    // Steps of 0.1 s: the frame after each update.
    std::vector<int> frames;
    std::vector<u32> shown;
    for (int i = 0; i < 18; ++i) {
        TexAnimMgr::Update(0.1f, 1);
        frames.push_back(h->mvFrame);
        shown.push_back(Shown("water"));
    }
    const std::vector<int> expected{0, 0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(shown[5], ItemKey("f1"));
    EXPECT_EQ(shown[8], ItemKey("f2"));
    EXPECT_EQ(shown[11], 0u) << "its own image again";

    // A long step advances one frame only; a disabled update moves nothing, not even the time.
    TexAnimMgr::Update(2.0f, 1);
    EXPECT_EQ(h->mvFrame, 2);
    EXPECT_EQ(h->mvTime, 0.0f);
    TexAnimMgr::Update(0.2f, 1);
    TexAnimMgr::Update(5.0f, 0);
    EXPECT_EQ(h->mvFrame, 2);
    EXPECT_FLOAT_EQ(h->mvTime, 0.2f);
}

TEST_F(TexAnim, AFrameNotLoadedHoldsThePreviousFrame) {
    DatasetWriter ds;
    ds.Part(DATASET_TEXTURE).Add(ItemKey("f1"), Plain(255, 0, 0));
    ds.Part(DATASET_TEXTURE).Add(ItemKey("fire"), Animated({"f1", "missing"}));
    ASSERT_NE(env->LoadDataset("sets/fire", ds.Build()), nullptr);
    TexRomAnimHelper* h = TexAnimMgr::FindHelper(ItemKey("fire"));
    ASSERT_NE(h, nullptr);
    TexAnimMgr::Update(0.6f, 1);
    EXPECT_EQ(Shown("fire"), ItemKey("f1"));
    TexAnimMgr::Update(0.3f, 1); // frame 2 is not loaded: frame 1 shows another period
    EXPECT_EQ(h->mvFrame, 1);
    EXPECT_EQ(Shown("fire"), ItemKey("f1"));
    EXPECT_EQ(h->mvTime, 0.0f);
}

// The frame's texture goes while the animated one stays (its record was another set's): the animated
// texture shows its own image again, not a texture object that is gone.
TEST_F(TexAnim, AFrameTextureRemovedLeavesTheAnimatedTextureOnItsOwnImage) {
    EngineBytes frame(Plain(255, 0, 0));
    ASSERT_TRUE(TexRom_Fix(frame.p, frame.size, "f1"));
    auto* record = reinterpret_cast<TexRom*>(frame.p);
    TexRom_Resolve(record);
    GL_AddTexRom(record, ItemKey("f1"));
    DatasetWriter ds;
    ds.Part(DATASET_TEXTURE).Add(ItemKey("smoke"), Animated({"f1"}));
    ASSERT_NE(env->LoadDataset("sets/smoke", ds.Build()), nullptr);
    TexAnimMgr::Update(0.6f, 1);
    ASSERT_EQ(Shown("smoke"), ItemKey("f1"));

    GL_RemoveTex(record, ItemKey("f1"));
    ASSERT_EQ(GLTextureMgr::FindTexture(ItemKey("f1")), nullptr);
    auto* smoke = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(ItemKey("smoke")));
    ASSERT_NE(smoke, nullptr);
    EXPECT_EQ(smoke->animFrame, nullptr);
    // its turn comes again with the frame not loaded: the animation holds, drawing stays sound
    TexAnimMgr::Update(0.6f, 1);
    TexAnimMgr::Update(0.6f, 1);
    EXPECT_EQ(smoke->animFrame, nullptr);
}

TEST_F(TexAnim, ARecordThatGoesLeavesNoAnimationReadingIt) {
    EngineBytes animatedBytes(Animated({"f1"})), plainBytes(Plain(0, 0, 255));
    ASSERT_TRUE(TexRom_Fix(animatedBytes.p, animatedBytes.size, "glow"));
    ASSERT_TRUE(TexRom_Fix(plainBytes.p, plainBytes.size, "glow"));
    auto* animated = reinterpret_cast<TexRom*>(animatedBytes.p);
    auto* plain = reinterpret_cast<TexRom*>(plainBytes.p);
    TexRom_Resolve(animated);
    TexRom_Resolve(plain);
    const u32 name = ItemKey("glow");
    GL_AddTexRom(animated, name);
    GL_AddTexRom(plain, name);
    ASSERT_NE(TexAnimMgr::FindHelper(name), nullptr);

    // set up again from the plain record that remains: no animation holds the one that went
    GL_RemoveTex(animated, name);
    const TexRomAnimHelper* h = TexAnimMgr::FindHelper(name);
    EXPECT_TRUE(!h || h->mpTexRom != animated);
    GL_RemoveTex(plain, name);
    EXPECT_EQ(GLTextureMgr::FindTexture(name), nullptr);
    EXPECT_EQ(TexAnimMgr::FindHelper(name), nullptr);
}

TEST_F(TexAnim, OneHelperPerNameAndRemovalOnlyOfANameItHolds) {
    DatasetWriter ds;
    ds.Part(DATASET_TEXTURE).Add(ItemKey("f1"), Plain(255, 0, 0));
    ds.Part(DATASET_TEXTURE).Add(ItemKey("lava"), Animated({"f1"}));
    ASSERT_NE(env->LoadDataset("sets/lava", ds.Build()), nullptr);
    TexRomAnimHelper* h = TexAnimMgr::FindHelper(ItemKey("lava"));
    ASSERT_NE(h, nullptr);
    // The same name set up again (a second record of it): the same helper.
    TexRom* record = static_cast<TexRom*>(DB_GetTex(ItemKey("lava")));
    TexAnimMgr::AddTexRom(record);
    EXPECT_EQ(TexAnimMgr::FindHelper(ItemKey("lava")), h);
    TexAnimMgr::RemoveTexRom(ItemKey("unknown"));
    EXPECT_EQ(TexAnimMgr::FindHelper(ItemKey("lava")), h);
    TexAnimMgr::RemoveTexRom(ItemKey("lava"));
    EXPECT_EQ(TexAnimMgr::FindHelper(ItemKey("lava")), nullptr);
    TexAnimMgr::RemoveTexRom(ItemKey("lava")); // not held any more: nothing
}

TEST_F(TexAnim, StreamedAnimationShowsItsOwnImageUntilItsFramesArrive) {
    StreamFiles({{STREAM_TYPE_TEXTURE,
                  "city_t",
                  {{"sign", Animated({"s1", "s2"})}, {"s1", Plain(255, 0, 0)}, {"s2", Plain(0, 0, 255)}}}});
    TexRomStr* sign = TexRomStr::Create(ItemKey("sign"), 0, 0);
    ASSERT_NE(sign, nullptr);
    ASSERT_TRUE(env->RunUntil([&] { return sign->isReady(); }));
    TexRomAnimHelper* h = TexAnimMgr::FindHelper(ItemKey("sign"));
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->mapStreams[1], nullptr);
    ASSERT_NE(h->mapStreams[2], nullptr);
    EXPECT_FALSE(h->mapStreams[1]->isReady());
    for (int i = 0; i < 20; ++i)
        TexAnimMgr::Update(0.1f, 1);
    EXPECT_FALSE(h->mvReady);
    EXPECT_EQ(h->mvTime, 0.0f) << "no time runs while frames are missing";
    EXPECT_EQ(Shown("sign"), 0u);
    env->Frame();
    ASSERT_TRUE(h->mapStreams[1]->isReady() && h->mapStreams[2]->isReady());
    for (int i = 0; i < 6; ++i)
        TexAnimMgr::Update(0.1f, 1);
    EXPECT_TRUE(h->mvReady);
    EXPECT_EQ(Shown("sign"), ItemKey("s1"));

    // The last reference of the animated texture goes: its helper and frame entries with it.
    sign->Delete(0);
    env->Frame();
    env->Frame();
    EXPECT_EQ(TexAnimMgr::FindHelper(ItemKey("sign")), nullptr);
    env->Frame();
    EXPECT_EQ(StreamMgr::GetNumEntries(STREAM_TYPE_TEXTURE), 0);
}

// A frame name of 0 ends the animation: a name behind it is never shown, nor the layer's texture 0.
TEST_F(TexAnim, AFrameNameOfZeroEndsTheAnimation) {
    DatasetWriter ds;
    ds.Part(DATASET_TEXTURE).Add(ItemKey("f1"), Plain(255, 0, 0));
    ds.Part(DATASET_TEXTURE).Add(ItemKey("f3"), Plain(0, 255, 0));
    TexRomWriterOptions o;
    o.frame0Time = 0.5f;
    o.frames = {{0.25f, ItemKey("f1")}, {0.25f, 0u}, {0.25f, ItemKey("f3")}};
    ds.Part(DATASET_TEXTURE).Add(ItemKey("gap"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 9, 9, 9), o));
    ASSERT_NE(env->LoadDataset("sets/gap", ds.Build()), nullptr);
    TexRomAnimHelper* h = TexAnimMgr::FindHelper(ItemKey("gap"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->mvFrameCount, 2);
    std::vector<u32> shown;
    for (int i = 0; i < 6; ++i) {
        TexAnimMgr::Update(0.6f, 1);
        shown.push_back(Shown("gap"));
    }
    const std::vector<u32> expected{ItemKey("f1"), 0, ItemKey("f1"), 0, ItemKey("f1"), 0};
    EXPECT_EQ(shown, expected);
}

// Two animated textures that show each other as their frames: drawing either stays bounded.
TEST_F(TexAnim, AnimatedTexturesShowingEachOtherDrawWithoutEndlessRecursion) {
    DatasetWriter ds;
    TexRomWriterOptions a, b;
    a.frame0Time = b.frame0Time = 0.5f;
    a.frames = {{0.25f, ItemKey("ring_b")}};
    b.frames = {{0.25f, ItemKey("ring_a")}};
    ds.Part(DATASET_TEXTURE).Add(ItemKey("ring_a"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 1, 1, 1), a));
    ds.Part(DATASET_TEXTURE).Add(ItemKey("ring_b"), TexRomWriter_Build(TexRomWriter_Solid(8, 8, 2, 2, 2), b));
    ASSERT_NE(env->LoadDataset("sets/ring", ds.Build()), nullptr);
    TexAnimMgr::Update(0.6f, 1);
    ASSERT_EQ(Shown("ring_a"), ItemKey("ring_b"));
    ASSERT_EQ(Shown("ring_b"), ItemKey("ring_a"));
    for (const char* name : {"ring_a", "ring_b"}) {
        auto* t = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(ItemKey(name)));
        ASSERT_NE(t, nullptr);
        EXPECT_GE(t->Flush(), 1);
    }
}

// A record whose header names another texture animates that name; unloading the record takes the
// animation with it, so nothing reads the record after it went.
TEST_F(TexAnim, ARecordNamingAnotherTextureTakesItsAnimationWhenUnloaded) {
    TexRomWriterOptions o;
    o.frame0Time = 0.5f;
    o.textureName = ItemKey("named");
    o.frames = {{0.25f, ItemKey("f1")}};
    EngineBytes bytes(TexRomWriter_Build(TexRomWriter_Solid(8, 8, 1, 1, 1), o));
    ASSERT_TRUE(TexRom_Fix(bytes.p, bytes.size, "loaded"));
    auto* record = reinterpret_cast<TexRom*>(bytes.p);
    TexRom_Resolve(record);
    GL_AddTexRom(record, ItemKey("loaded"));
    ASSERT_NE(TexAnimMgr::FindHelper(ItemKey("named")), nullptr);
    GL_RemoveTex(record, ItemKey("loaded"));
    EXPECT_EQ(TexAnimMgr::FindHelper(ItemKey("named")), nullptr);
}

} // namespace
