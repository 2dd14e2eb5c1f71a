// The text manager on Mesa's software renderer (headless): a frame of 100 queued lines of 40
// characters drawn through the glyph cache, the first frame (every glyph rasterised by FreeType and
// made a texture) and the steady state (every glyph cached); a HUD's frame of short lines at three
// sizes with icons among the glyphs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_world.h"
#include "core/crc32.h"
#include "core/files/content_mgr.h"
#include "core/files/file.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "host/dvd/dvd.h"
#include "host/gx/gx.h"
#include "render/font_desc.h"
#include "render/fontset.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/wiigl.h"
#include "render/tex_rom.h"
#include "tools/lib/sample_disc.h"
#include "tools/lib/tex_rom_writer.h"
#include "ui/gl_text_mgr.h"

namespace {
// The font on a disc folder, the descriptors, a button font and the text manager, read at once
// (there is no stream manager: the font file is read as the manager starts).
struct TextWorld {
    std::string root;
    u8* texture = nullptr;
    MyBitmapST glyphs[kFontGlyphs] = {};
    Fontset* font = nullptr;
    bool ok = false;

    TextWorld() {
        if (!BenchWorld_OpenDrawing()) return;
        std::ifstream in(SampleDisc_FontFiles()[0].first, std::ios::binary);
        std::vector<u8> ttf{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        root = BenchWorld_WriteDisc("text_bench", {{"fonts/dejavu.ttf", ttf}});
        if (ttf.empty() || root.empty()) return;
        DVDHost_SetRoot(root.c_str());
        ContentMgr::Create();
        CFile::Create();
        DescMgr::Create(0x20000);
        GLTextMgrDesc_Register();
        const std::string xml = "<freetype name=\"ingame\"><font file=\"fonts/dejavu\" bigsize=\"24\" "
                                "normalsize=\"18\" smallsize=\"14\"/></freetype>\n";
        DescMgr::AddXML(xml.c_str(), int(xml.size()), 1);
        const std::vector<u8> image = TexRomWriter_Build(TexRomWriter_Solid(32, 16, 40, 120, 220), {});
        texture = static_cast<u8*>(_Mem_AllocAlign(u32(image.size()), ALIGN_32));
        std::memcpy(texture, image.data(), image.size());
        if (!TexRom_Fix(texture, u32(image.size()), "buttons")) return;
        TexRom_Resolve(reinterpret_cast<TexRom*>(texture));
        glyphs[0] = {1, 0, 0, 0.5f, 1};
        font = Fontset_New2("font_button", reinterpret_cast<TexRom*>(texture), 0x5EB7, glyphs);
        ok = font && Start();
    }

    bool Start() {
        glTextMgr::AddFont(font);
        glTextMgr::SetFont(font);
        for (int i = 0; i < 3 && !glTextMgr::IsReady(); ++i)
            glTextMgr::Update(1.0f / 60);
        return glTextMgr::IsReady();
    }

    ~TextWorld() {
        glTextMgr::Destroy();
        Fontset_Delete(font);
        if (texture) Mem_Free(texture);
        DescMgr::Destroy();
        CFile::Destroy();
        ContentMgr::Destroy();
        BenchWorld_RemoveDisc(root);
        BenchWorld_CloseDrawing();
    }
};

// One frame: 100 lines of 40 characters queued, the update, the render pass and the drawing done.
void TextFrame() {
    glTextMgr::SetSize(Cinder::Crc32("normal"));
    for (int i = 0; i < glTextMgr::kMaxPrints; ++i)
        glTextMgr::print(8.0f + float(i % 2) * 320.0f, 470.0f - float(i / 2) * 9.0f, 1, 1, 1, 1, 2,
                         "Line %02d: The quick brown fox, jumps 0.5", i);
    glTextMgr::Update(1.0f / 60);
    glTextMgr::Render(nullptr);
    GXDrawDone();
    _glVertexArray_Reset(); // the frame's immediate vertices, as the buffer swap does
}

void BM_TextFirstFrame(benchmark::State& state) {
    TextWorld w;
    if (!w.ok) return state.SkipWithError("no text manager");
    for (auto _ : state) {
        state.PauseTiming();
        glTextMgr::Destroy(); // an empty glyph cache
        w.Start();
        state.ResumeTiming();
        TextFrame();
    }
    state.SetItemsProcessed(state.iterations() * glTextMgr::kMaxPrints);
}
BENCHMARK(BM_TextFirstFrame)->Unit(benchmark::kMillisecond);

void BM_TextSteadyFrame(benchmark::State& state) {
    TextWorld w;
    if (!w.ok) return state.SkipWithError("no text manager");
    TextFrame();
    for (auto _ : state)
        TextFrame();
    state.SetItemsProcessed(state.iterations() * glTextMgr::kMaxPrints);
}
BENCHMARK(BM_TextSteadyFrame)->Unit(benchmark::kMillisecond);

// A HUD's frame: a dozen short lines at the three sizes, some with a button icon inside (an icon
// ends the run of glyphs drawn together), drawn at once as the HUD's elements do.
void BM_TextHudFrame(benchmark::State& state) {
    TextWorld w;
    if (!w.ok) return state.SkipWithError("no text manager");
    const char* const sizes[3] = {"small", "normal", "big"};
    auto frame = [&] {
        glTextMgr::Update(1.0f / 60);
        GL_PushOrtho();
        for (int i = 0; i < 12; ++i)
            glTextMgr::printNow(20.0f, 460.0f - float(i) * 30.0f, 1, 1, 0.8f, 1, 2 | 8,
                                Cinder::Crc32(sizes[i % 3]),
                                i % 4 ? "Health 87  Cash $1,204" : "Press \x01 to enter");
        GL_PopOrtho();
        GXDrawDone();
        _glVertexArray_Reset();
    };
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(BM_TextHudFrame)->Unit(benchmark::kMillisecond);
} // namespace
