// The text manager over the sample disc's TrueType font (DejaVu Sans, from the system) and a button
// font on a toolkit-made texture, in the headless graphics layer: the font is read through the
// stream manager and set up by the manager's updates.
#pragma once
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/script/desc_mgr.h"
#include "render/font_desc.h"
#include "render/fontset.h"
#include "tests/render/scene_fixture.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/sample_disc.h"
#include "tools/lib/tex_rom_writer.h"
#include "ui/gl_text_mgr.h"

inline std::vector<u8> TextFontBytes() {
    std::ifstream in(SampleDisc_FontFiles()[0].first, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TextTest : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        glTextMgr::Destroy();
        DescMgr::Create(0x40000);
        ASSERT_TRUE(MFFontDesc_Register());
        GLTextMgrDesc_Register();
        const std::string xml = "<descriptors>\n<freetype name=\"ingame\">\n  <font file=\"fonts/dejavu\" " +
                                FreetypeAttributes() +
                                "/>\n</freetype>\n"
                                "<font name=\"font_button\" texture=\"buttons\">\n"
                                "  <char id=\"1\" st=\"0 15 0 15\"/>\n  <char id=\"2\" st=\"16 31 0 15\"/>\n"
                                "</font>\n</descriptors>\n";
        DescMgr::AddXML(xml.c_str(), int(xml.size()), 1);
        ASSERT_NO_FATAL_FAILURE(StartFiles());
        glTextMgr::AddFont(mpFont);
        glTextMgr::SetFont(mpFont);
        if (WaitForFont()) {
            ASSERT_TRUE(env->RunUntil([] {
                glTextMgr::Update(1.0f / 60);
                return glTextMgr::IsReady();
            })) << Reports();
        }
        glTextMgr::SetSize(Cinder::Crc32("normal"));
    }

    void TearDown() override {
        glTextMgr::Destroy();
        Fontset_Delete(mpFont);
        DescMgr::Destroy();
        SceneTest::TearDown();
    }

    // The stream manager over a disc with the font file, and the button font over its texture in the
    // database.
    void StartFiles() {
        env = std::make_unique<StreamEnv>();
        const std::vector<u8> font = FontFile();
        ASSERT_FALSE(font.empty()) << SampleDisc_FontFiles()[0].first;
        env->disc.Write("fonts/dejavu.ttf", font);
        DatasetWriter w;
        w.Part(DATASET_TEXTURE)
            .Add(SceneKey("buttons"), TexRomWriter_Build(TexRomWriter_Solid(32, 16, 40, 120, 220), {}));
        ASSERT_NE(LoadDataset("sets/textfont", w.Build()), nullptr);
        auto* desc = static_cast<MFFontDesc*>(DescMgr::FindName("font_button", int(SceneKey("font"))));
        ASSERT_NE(desc, nullptr);
        MFFontDesc_Fixup(desc);
        mpFont = Fontset_New2(desc->name, desc->texture, int(desc->textureKey), desc->glyphs);
        ASSERT_NE(mpFont, nullptr);
    }
    // The button font and the files go.
    void StopFiles() {
        Fontset_Delete(mpFont);
        mpFont = nullptr;
        env.reset();
    }

    virtual std::vector<u8> FontFile() { return TextFontBytes(); }
    virtual std::string FreetypeAttributes() { return "bigsize=\"20\" normalsize=\"16\" smallsize=\"12\""; }
    virtual bool WaitForFont() { return true; }

    // One frame of the manager: its update and its render pass (which draws the queued prints).
    static void Frame() {
        glTextMgr::Update(1.0f / 60);
        glTextMgr::Render(nullptr);
    }

    // The bounding box of the dark pixels of the frame buffer (rows from the top); false when none.
    bool InkBox(int* x0, int* y0, int* x1, int* y1, u32 fromRow = 0, u32 toRow = 480) {
        std::vector<u8> px;
        if (!GXHost_ReadEFB(0, 0, 640, 480, &px)) return false;
        *x0 = *y0 = 1 << 20, *x1 = *y1 = -1;
        for (u32 y = fromRow; y < toRow; ++y)
            for (u32 x = 0; x < 640; ++x) {
                const u8* c = &px[(y * 640 + x) * 4];
                if (c[0] > 128) continue;
                *x0 = std::min(*x0, int(x)), *x1 = std::max(*x1, int(x));
                *y0 = std::min(*y0, int(y)), *y1 = std::max(*y1, int(y));
            }
        return *x1 >= 0;
    }

    Fontset* mpFont = nullptr;
};
