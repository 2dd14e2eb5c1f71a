// Texture objects: defaults, reload rules, palette positions, flushing into GX maps and palette
// slots, texture records sharing objects, copies and the shadow-map textures.
#include <cstring>
#include <memory>

#include "render/tex_rom.h"
#include "tests/core/heap_test_support.h"
#include "tests/render/gl/gl_fixture.h"

namespace {
// Binds texture objects, gives them images directly or from records, and checks which GX maps and
// palette slots Flush() loads them into. Flush() works from the object's mapSlot and returns the
// number of maps it used; a changed parameter sets reload, and a flush clears it. Objects are
// found by name through GLTextureMgr, and the tests take out the names they add. Image buffers are
// 32-byte aligned, as GX requires of texture data.
class GlTexture : public GlTest {};

// A texture record in host order followed by its texels and palette (engine memory: records
// hold 32-bit pointers).
struct Record {
    alignas(32) u8 bytes[128 + 8192];
    TexRom* rom() { return reinterpret_cast<TexRom*>(bytes); }
    // paletteAt counts from the start of the texels, and 0 means no palette. Texels and palette
    // together have to fit in 8192 bytes.
    Record(u32 pixelType, u16 w, u16 h, u32 mips, u16 flags, u32 paletteAt) {
        std::memset(bytes, 0, sizeof bytes);
        TexRom* t = rom();
        t->pixelType = pixelType;
        t->width = w;
        t->height = h;
        t->mipCount = mips;
        t->flags = flags;
        t->image = bytes + 128;
        t->palette = paletteAt ? bytes + 128 + paletteAt : nullptr;
    }
};

TEST_F(GlTexture, NewNamesShowTheCheckerAndReloadOnlyOnChange) {
    ASSERT_EQ(glIsTexture(777), 0);
    glBindTexture(8, 777);
    TextureObject_t* t = GL_CurrentTexture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->id, 777u);
    EXPECT_EQ(t->format, (u32)GX_TF_I8);
    EXPECT_EQ(t->width, 8);
    EXPECT_EQ(t->wrapS, (u32)GX_REPEAT);
    EXPECT_EQ(t->minFilter, (u32)GX_NEAR);
    const u8* img = static_cast<const u8*>(t->image);
    EXPECT_EQ(img, GL_DefaultTextureImage());
    // The checker has 4x4 cells, so column 4 and row 4 each flip the value. I8 tiles are 8x4: at
    // width 8 a row of tiles is a single tile, and row 4 starts at byte 4 * 8 = 32.
    EXPECT_EQ(img[0], 0x80);
    EXPECT_EQ(img[4], 0x00);
    EXPECT_EQ(img[4 * 8], 0x00);
    EXPECT_EQ(img[4 * 8 + 4], 0x80);

    EXPECT_EQ(t->Flush(), 1);
    EXPECT_EQ(t->reload, 0);
    glTexParameteri(8, GL_TEXTURE_WRAP_S, GX_REPEAT);
    glTexParameteri(8, 99, 5);
    EXPECT_EQ(t->reload, 0) << "the stored value or an unknown parameter";
    glTexParameteri(8, GL_TEXTURE_MAG_FILTER, GX_LINEAR);
    EXPECT_EQ(t->reload, 1);

    unsigned long ids[3];
    glGenTextures(3, ids);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(glIsTexture(ids[i]), 0);
        for (int j = 0; j < i; ++j)
            EXPECT_NE(ids[i], ids[j]);
    }
    unsigned long name = 777;
    glDeleteTextures(1, &name);
    EXPECT_EQ(glIsTexture(777), 0);
    EXPECT_EQ(GL_CurrentTexture(), nullptr);
    glDeleteTextures(1, &name); // gone already: nothing
}

TEST_F(GlTexture, PalettedTexturesUseOneOrTwoMapsAndPaletteSlots) {
    alignas(32) static u8 image[64 * 64 + 32 * 32 + 16 * 16 + 4096];
    glBindTexture(8, 900);
    TextureObject_t* t = GL_CurrentTexture();
    // Three mips are requested, yet the palette lies behind the chain down to 1x1: 4096 + 1024 +
    // 256 + 64 for 64x64 to 8x8, then 32 for each of 4x4, 2x2 and 1x1, since a level takes at
    // least one 32-byte tile. That makes 5536.
    glTexImage2D(8, 0, 0, 64, 64, 0, GX_TF_C8, 1, image, 3);
    EXPECT_EQ(t->palette, image + 5536) << "behind the whole chain of 8-bit levels down to 1x1";
    EXPECT_EQ(t->mipCount, 3u);
    glTexImage2D(8, 0, 0, 64, 64, 0, GX_TF_C8, 1, image, 1);
    EXPECT_EQ(t->palette, image + 4096);
    EXPECT_EQ(t->mipCount, 0u);

    t->mapSlot = 2;
    GxCalls();
    // With two palettes the same image is loaded twice, in maps 2 and 3, each with the palette
    // slot of the same number. A palette is loaded before the texture that refers to it.
    EXPECT_EQ(t->Flush(), 2);
    EXPECT_EQ(GxCalls("GXLoad"),
              (std::vector<std::string>{"GXLoadTlut(2,0,256)", "GXLoadTexObj(2,64x64,9)",
                                        "GXLoadTlut(3,0,256)", "GXLoadTexObj(3,64x64,9)"}));
    wiiglSetNumPalettes(1);
    wiiglSetTLUTFormat(GX_TL_RGB565);
    EXPECT_EQ(t->Flush(), 1);
    EXPECT_EQ(GxCalls("GXLoad"),
              (std::vector<std::string>{"GXLoadTlut(2,1,256)", "GXLoadTexObj(2,64x64,9)"}));

    unsigned long name = 900;
    glDeleteTextures(1, &name);
}

TEST_F(GlTexture, AnAnimationFrameShowsInItsTexturesMap) {
    alignas(32) static u8 frameImage[16 * 16];
    glBindTexture(8, 910);
    TextureObject_t* animated = GL_CurrentTexture();
    glBindTexture(8, 911);
    TextureObject_t* frame = GL_CurrentTexture();
    glTexImage2D(8, 0, 0, 16, 16, 0, GX_TF_I8, 1, frameImage, 0);
    animated->animFrame = frame;

    // e.g. an animated environment map (map 2), then the same texture as a base texture (map 0)
    for (u32 map : {2u, 0u}) {
        animated->mapSlot = map;
        GxCalls();
        // The map comes from the animated object and the image from the frame. Going from map 2 to
        // map 0 makes sure the frame is loaded again rather than taken as loaded from the first
        // round.
        EXPECT_EQ(animated->Flush(), 1);
        EXPECT_EQ(GxCalls("GXLoad"),
                  std::vector<std::string>{"GXLoadTexObj(" + std::to_string(map) + ",16x16,1)"})
            << "the frame's image in map " << map;
    }

    // Unlinked first, so that the object does not point at a frame that is being deleted.
    animated->animFrame = nullptr;
    unsigned long names[2] = {910, 911};
    glDeleteTextures(2, names);
}

TEST_F(GlTexture, RecordsSetUpTheirObjectAndShareIt) {
    struct FormatCase {
        u32 pixelType;
        u32 format;
    };
    const FormatCase formats[] = {{0x10808000, GX_TF_I8},    {0x20808800, GX_TF_IA8},
                                  {0x30818000, GX_TF_C8},    {0x41838880, GX_TF_RGB565},
                                  {0x52048888, GX_TF_RGBA8}, {0x82048888, GX_TF_RGBA8},
                                  {0x60434000, GX_TF_RGB565}};
    for (const FormatCase& c : formats) {
        auto rec = std::make_unique<Record>(c.pixelType, 16, 16, 0, TEXROM_WRAP_T, 0);
        Record& r = *rec;
        // Each round uses name 1000 again, so the removal at its end has to delete the object, or
        // the next record would join the old one.
        GL_AddTexRom(r.rom(), 1000);
        TextureObject_t* t = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(1000));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->format, c.format) << std::hex << c.pixelType;
        EXPECT_EQ(t->wrapS, (u32)GX_CLAMP);
        EXPECT_EQ(t->wrapT, (u32)GX_REPEAT);
        EXPECT_EQ(t->magFilter, (u32)GX_LINEAR);
        EXPECT_EQ(t->minFilter, (u32)GX_LINEAR);
        EXPECT_EQ(r.rom()->mipCount, 1u) << "a record without mips counts one level";
        EXPECT_EQ(r.rom()->textureName, 1000u);
        GL_RemoveTex(r.rom(), 1000);
        EXPECT_EQ(GLTextureMgr::FindTexture(1000), nullptr);
    }

    // A colour-index record uses the palette it resolved, not the one behind the whole chain.
    auto ciRec =
        std::make_unique<Record>(0x30818000, 64, 64, 3, TEXROM_ONE_PALETTE_RGB565, 4096 + 1024 + 256);
    auto secondRec = std::make_unique<Record>(0x30818000, 32, 32, 0, 0, 1024);
    Record &ci = *ciRec, &second = *secondRec;
    GL_AddTexRom(ci.rom(), 1001);
    TextureObject_t* t = GL_CurrentTexture();
    // The record puts its palette at 4096 + 1024 + 256 = 5376, behind three levels; the rule seen
    // with glTexImage2D would give 5536.
    EXPECT_EQ(t->palette, ci.bytes + 128 + 5376);
    EXPECT_EQ(t->numPalettes, 1);
    EXPECT_EQ(t->paletteFormat, (u32)GX_TL_RGB565);
    EXPECT_EQ(t->minFilter, (u32)GX_LIN_MIP_NEAR);

    GL_AddTexRom(second.rom(), 1001);
    EXPECT_EQ(GLTextureMgr::FindTexture(1001), t) << "one object for both records";
    GL_RemoveTex(ci.rom(), 1001);
    EXPECT_EQ(GLTextureMgr::FindTexture(1001), t);
    EXPECT_EQ(t->width, 32) << "set up again from the remaining record";
    EXPECT_EQ(t->numPalettes, 2);
    unsigned long name = 1001;
    glDeleteTextures(1, &name);
    EXPECT_EQ(GLTextureMgr::FindTexture(1001), t) << "a referenced name stays";
    GL_RemoveTex(second.rom(), 1001);
    EXPECT_EQ(GLTextureMgr::FindTexture(1001), nullptr);

    auto hidden = std::make_unique<Record>(0x10808000, 8, 8, 0, TEXROM_NOT_REGISTERED, 0);
    GL_AddTexRom(hidden->rom(), 1002);
    EXPECT_EQ(GLTextureMgr::FindTexture(1002), nullptr);
}

// With no memory for the list, the object shows only records it tracks: one it could not track is
// not shown, and one taken away is no longer tracked.
TEST_F(GlTexture, WithTheHeapFullTheObjectShowsOnlyRecordsItTracks) {
    auto a = std::make_unique<Record>(0x10808000, 16, 16, 0, 0, 0);
    auto b = std::make_unique<Record>(0x10808000, 32, 32, 0, 0, 0);
    auto c = std::make_unique<Record>(0x10808000, 8, 8, 0, 0, 0);
    auto d = std::make_unique<Record>(0x10808000, 64, 64, 0, 0, 0);
    GL_AddTexRom(a->rom(), 1010);
    GL_AddTexRom(b->rom(), 1010);
    GL_AddTexRom(c->rom(), 1010);
    auto* t = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(1010));
    ASSERT_NE(t, nullptr);
    TestHeap full(4096);
    Mem_SetHeap(full);
    // Takes 8 bytes at a time until the allocator returns null, so that no room is left for a
    // longer list.
    while (_Mem_AllocAlign(8, ALIGN_8)) {
    }
    GL_AddTexRom(d->rom(), 1010);
    // Kept in a local because the checks wait until the heap has been put back; d is removed
    // before that, and t->width would then no longer show what the add did.
    const int widthShown = t->width;
    // Removing d, which is not on the list, must not disturb the other records, and removing a has
    // to work with no memory to allocate.
    GL_RemoveTex(d->rom(), 1010);
    GL_RemoveTex(a->rom(), 1010);
    Mem_SetHeap(nullptr);
    EXPECT_NE(widthShown, 64) << "not tracked, not shown";
    ASSERT_EQ(t->mTracker.count, 2u);
    for (u32 i = 0; i < t->mTracker.count; ++i)
        EXPECT_NE(t->mTracker.records[i], a->rom());
    EXPECT_EQ(t->width, 32) << "set up again from a remaining record";
    GL_RemoveTex(b->rom(), 1010);
    GL_RemoveTex(c->rom(), 1010);
    EXPECT_EQ(GLTextureMgr::FindTexture(1010), nullptr);
}

TEST_F(GlTexture, CopiesNeedAnImageOfTheirOwnAndReadBottomLeft) {
    glBindTexture(8, 1100);
    // A new name shows the checker image, which other new names use too, so a copy into it would
    // change them as well.
    glCopyTexImage2D(8, 0, GX_TF_RGBA8, 0, 0, 64, 64, 0);
    EXPECT_NE(Reports().find("copy refused"), std::string::npos);
    EXPECT_EQ(GL_CurrentTexture()->width, 8) << "the default image is left alone";

    alignas(32) static u8 buffer[64 * 32 * 4];
    glTexImage2D(8, 0, 0, 64, 32, 0, GX_TF_RGBA8, 1, buffer, 0);
    GL_CurrentTexture()->mapSlot = 3;
    GxCalls();
    // The source row is 480 - 20 - 32 = 428. The copy filter is switched off for the copy and back
    // on after it, and the result is loaded into map 0 although mapSlot was 3.
    glCopyTexImage2D(8, 0, GX_TF_RGBA8, 10, 20, 64, 32, 1);
    EXPECT_TRUE(InOrder(GxCalls(), {"GXSetZMode(1,3,1)", "GXSetCopyFilter(0,0)",
                                    "GXSetTexCopySrc(10,428,64,32)", "GXSetTexCopyDst(64,32,6,0)",
                                    "GXCopyTex(1)", "GXSetCopyFilter(0,1)", "GXLoadTexObj(0,64x32,6)"}));
    EXPECT_EQ(GL_CurrentTexture()->mapSlot, 0u);
    unsigned long name = 1100;
    glDeleteTextures(1, &name);
}

TEST_F(GlTexture, ACopyLargerThanTheImageIsRefused) {
    // a 64-byte image with guard bytes behind it
    alignas(32) static u8 small[64 + 256];
    std::memset(small, 0xAB, sizeof small);
    glBindTexture(8, 1101);
    glTexImage2D(8, 0, 0, 8, 8, 0, GX_TF_I8, 1, small, 0);
    alignas(32) static u8 image[64 * 32 * 4 + 256];
    std::memset(image, 0xAB, sizeof image);
    glBindTexture(8, 1102);
    glTexImage2D(8, 0, 0, 64, 32, 0, GX_TF_RGBA8, 1, image, 0);
    // Sizes count in whole tiles. I8 tiles are 8x4, so 8x9 needs three rows, 3 * 32 = 96 bytes
    // against 64. RGBA8 tiles are 4x4 at 64 bytes, so 64x33 needs 16 * 9 * 64 = 9216 against 8192,
    // while 128x64 in I8 is exactly 8192. The order matters: the last row follows the I8 copy to
    // check that the limit is still the buffer's size.
    struct Case {
        u32 name;
        int format;
        unsigned long w, h;
        bool copied;
    } cases[] = {
        {1101, GX_TF_RGBA8, 640, 480, false}, // 1.2 MB into 64 bytes
        {1101, GX_TF_I8, 8, 8, true},
        {1101, GX_TF_I8, 8, 9, false}, // one tile row more
        {1102, GX_TF_RGBA8, 64, 33, false},
        {1102, GX_TF_I8, 128, 64, true},   // another format of the same size
        {1102, GX_TF_RGBA8, 64, 32, true}, // the first size again: the buffer's room is kept
    };
    for (const Case& c : cases) {
        glBindTexture(8, c.name);
        Reports().clear();
        GxCalls();
        glCopyTexImage2D(8, 0, c.format, 0, 0, c.w, c.h, 0);
        bool copied = Contains(GxCalls(), "GXCopyTex(0)");
        EXPECT_EQ(copied, c.copied) << c.w << "x" << c.h << " into texture " << c.name;
        EXPECT_EQ(Reports().find("copy refused") == std::string::npos, c.copied) << Reports();
        if (!c.copied) {
            EXPECT_FALSE(GL_CurrentTexture()->width == c.w && GL_CurrentTexture()->height == c.h)
                << "a refused copy leaves the object";
        }
    }
    for (size_t i = 64; i < sizeof small; ++i)
        ASSERT_EQ(small[i], 0xAB) << "byte " << i << " past the image";
    for (size_t i = 64 * 32 * 4; i < sizeof image; ++i)
        ASSERT_EQ(image[i], 0xAB) << "byte " << i << " past the image";
    unsigned long names[2] = {1101, 1102};
    glDeleteTextures(2, names);
}

TEST_F(GlTexture, ShadowMapTexturesMatricesAndRender) {
    auto* ramp = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(GL_TEX_DEPTH_RAMP));
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->width, 16);
    EXPECT_EQ(ramp->wrapS, (u32)GX_CLAMP);
    EXPECT_EQ(ramp->wrapT, (u32)GX_REPEAT);
    const u8* texels = static_cast<const u8*>(ramp->image);
    // texel (s, t) = 16 s + t in 8x4 tiles: (9, 5) is in tile 3 (second band, second tile)
    EXPECT_EQ(texels[3 * 32 + 1 * 8 + 1], 16 * 9 + 5);
    EXPECT_EQ(texels[0], 0);

    const Mtx& d = __gl.depthMatrix;
    // Row 1 is 16 times row 0 (32 = 16 * 2, 64000 = 16 * 4000), so t runs through its 16 texels
    // once for each texel step in s. That is why T repeats while S clamps, and 16 s + t joins the
    // two into one 8-bit value.
    EXPECT_EQ(d[0][2], 2.0f);
    EXPECT_EQ(d[0][3], 4000.0f);
    EXPECT_EQ(d[1][2], 32.0f);
    EXPECT_EQ(d[1][3], 64000.0f);
    EXPECT_EQ(d[2][2], 1.0f);

    float out[16];
    wiiglShadowMap_MakeProjectionMtx(out, 90.0f);
    // The output is transposed: element 4 * column + row holds lightProjection[row][column], and
    // the last four elements are the column 0, 0, 0, 1.
    EXPECT_EQ(out[1 * 4 + 0], __gl.lightProjection[0][1]);
    EXPECT_EQ(out[2 * 4 + 1], __gl.lightProjection[1][2]);
    EXPECT_EQ(std::vector<float>(out + 12, out + 16), (std::vector<float>{0, 0, 0, 1}));

    // These differ from what the shadow pass sets, so that END can be seen to bring them back; the
    // scissor test is still off here.
    glViewport(20, 30, 300, 200);
    glScissor(1, 2, 3, 4);
    glSetShadowMapRenderEXT(GL_SHADOWMAP_BEGIN, nullptr);
    int v[4];
    glViewport4i_Get(v);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{0, 0, 400, 400}));
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), 1);
    GxCalls();
    // The 400x400 target sits at the bottom left, so its top row is 480 - 400 = 80. The earlier
    // viewport returns at row 480 - 30 - 200 = 250, and the scissor box at 480 - 2 - 4 = 474.
    glSetShadowMapRenderEXT(GL_SHADOWMAP_END, nullptr);
    // nothing drawn: a small clear piece of the target is copied
    EXPECT_TRUE(InOrder(GxCalls(), {"GXSetTexCopySrc(0,80,8,8)", "GXSetTexCopyDst(8,8,17,0)",
                                    "GXCopyTex(1)", "GXSetViewport(20,250,300,200,0,1)",
                                    "GXSetColorUpdate(1)", "GXInvalidateTexAll()"}));
    auto* target = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(GL_TEX_SHADOW));
    EXPECT_EQ(target->format, (u32)GX_TF_I8);
    EXPECT_EQ(target->reload, 1);
    glViewport4i_Get(v);
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{20, 30, 300, 200}));
    EXPECT_EQ(glsScissor[1], 474);
    EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST), 0);

    GxCalls();
    glSetShadowMapRenderEXT(GL_SHADOWMAP_END, nullptr); // not open: only the texture matrix
    EXPECT_EQ(GxCalls(), std::vector<std::string>{"GXInvalidateTexAll()"});
    EXPECT_EQ(__gl.texture->dirty, 1);
}
} // namespace
