// What the host layers keep between calls outlives the game heap that was pushed when it was noted:
// the heap goes, the next one is made over the same memory and filled, and what was kept still reads
// back whole, without writing the new heap's memory.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/heap.h"
#include "host/app/frame_stats.h"
#include "host/app/surface.h"
#include "host/dvd/dvd.h"
#include "host/gx/gl.h"
#include "host/hbm/hbm.h"
#include "host/os/call_log.h"
#include "host/pad/kpad.h"

namespace kept_memory_test {

std::string sConnects;

void OnConnect(s32 channel, s32 status) {
    sConnects += std::to_string(channel) + ":" + std::to_string(status) + " ";
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines)
        all += l + "\n";
    return all;
}

void SleepMs(long ms) {
    timespec ts{0, ms * 1000000};
    nanosleep(&ts, nullptr);
}

struct Kept {
    const char* what;
    std::function<void()> note;        // with the doomed heap pushed
    std::function<std::string()> take; // after it is gone: what was kept, and forget it
    std::string expected;
};

TEST(HostKeptMemory, OutlivesTheHeapPushedWhenItWasNoted) {
    const Kept cases[] = {
        {"HOME menu sounds played",
         [] {
             for (int i = 0; i < 4; ++i)
                 HBMCreateSound(nullptr, nullptr, 0);
         },
         [] { return HBMHost_TakeSoundsPlayed(); }, "open open open open"},
        {"controller connections not yet told",
         [] {
             PadHost_SetConnected(1, true);
             PadHost_SetConnected(2, true);
             PadHost_SetConnected(1, false);
         },
         [] {
             sConnects.clear();
             PadHost_Poll();
             return sConnects;
         },
         "1:0 2:0 1:-1 "},
        {"controller call log",
         [] {
             WPADControlMotor(0, 1);
             WPADControlMotor(0, 0);
         },
         [] { return Joined(PadHost_TakeLog()); }, "WPADControlMotor(0, 1)\nWPADControlMotor(0, 0)\n"},
        {"engine call log",
         [] {
             for (int i = 0; i < 3; ++i)
                 HostCallLog_Add("SoundMgr::LoadBank(%08x) from the world's own heap", i);
         },
         [] { return Joined(HostCallLog_Take()); },
         "SoundMgr::LoadBank(00000000) from the world's own heap\n"
         "SoundMgr::LoadBank(00000001) from the world's own heap\n"
         "SoundMgr::LoadBank(00000002) from the world's own heap\n"},
        {"frame times",
         [] {
             for (int i = 0; i < 3; ++i) {
                 FrameStats_EndOfPass();
                 SleepMs(2);
             }
         },
         [] {
             const FrameFigures f = FrameStats_Figures();
             FrameStats_Reset();
             return std::to_string(f.frames) + (f.minMs >= 1.0 ? " frames of 2 ms" : " frames, too short");
         },
         "2 frames of 2 ms"},
        {"damaged disc file (the first one noted)",
         [] {
             DVDHost_ClearDamaged();
             DVDHost_NoteDamaged("worlds/sample_city/cells/a_damaged_cell.wii");
             DVDHost_NoteDamaged("worlds/sample_city/scripts/another_damaged_file.lua");
         },
         [] {
             const std::string name = DVDHost_DamagedFile();
             DVDHost_ClearDamaged();
             return name;
         },
         "worlds/sample_city/cells/a_damaged_cell.wii"},
    };

    for (int ch = 0; ch < KPAD_MAX_CHANNELS; ++ch)
        KPADSetConnectCallback(ch, OnConnect);
    PadHost_SetLogging(true);
    HostCallLog_Enable(true);
    constexpr u32 kSize = 256 * 1024; // the frame times reserve 128 KB at the first frame
    for (const Kept& c : cases) {
        c.take();
        Heap* noting = Heap_NewInMem1(kSize, "noting", ALIGN_32);
        ASSERT_NE(noting, nullptr);
        {
            HeapScope pushed(noting);
            c.note();
        }
        Heap_Delete(noting);
        Heap* after = Heap_NewInMem1(kSize, "after", ALIGN_32);
        ASSERT_NE(after, nullptr);
        const u32 bytes = Heap_Avail(after, 1) - 256;
        u8* block = static_cast<u8*>(Heap_AllocAlign(after, bytes, ALIGN_32));
        ASSERT_NE(block, nullptr);
        // zeros: what was kept in the old heap reads back as empty entries, not wild ones
        std::memset(block, 0, bytes);
        EXPECT_EQ(c.take(), c.expected) << c.what;
        EXPECT_TRUE(std::all_of(block, block + bytes, [](u8 b) { return b == 0; }))
            << c.what << ": the next heap's memory was written";
        Heap_Free(block);
        Heap_Delete(after);
    }
    HostCallLog_Enable(false);
    PadHost_SetLogging(false);
    PadHost_Reset();
    for (int ch = 0; ch < KPAD_MAX_CHANNELS; ++ch)
        KPADSetConnectCallback(ch, nullptr);
}

GLuint Compiled(GLenum kind, const char* source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The GL driver compiles the shaders of a draw and keeps the code it made. Made while a game heap is
// pushed, that memory is not taken from the heap, which goes before the driver frees it.
TEST(HostKeptMemory, TheDriversShadersMadeWhileAHeapIsPushedAreNotInIt) {
    std::string err;
    ASSERT_TRUE(Surface_OpenHeadless(&err)) << err;
    GLint program = 0, vertexArray = 0, draw = 0, read = 0, texture = 0, viewport[4] = {};
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    glGetIntegerv(GL_VIEWPORT, viewport);

    Heap* noting = Heap_NewInMem1(4 << 20, "noting", ALIGN_32);
    ASSERT_NE(noting, nullptr);
    GLuint prog, vs, fs, vao, fbo, tex;
    {
        HeapScope pushed(noting);
        // a colour no shader cache has seen
        char fsSource[256];
        std::snprintf(fsSource, sizeof fsSource,
                      "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(float(%d) / 65536.0, 0.5, "
                      "0.25, 1.0); }\n",
                      int((getpid() ^ time(nullptr)) & 0xFFFF));
        vs = Compiled(GL_VERTEX_SHADER, "#version 330 core\nvoid main() {\n"
                                        "  gl_Position = vec4(float(gl_VertexID & 1) * 2.0 - 1.0, "
                                        "float(gl_VertexID >> 1) * 2.0 - 1.0, 0.0, 1.0);\n}\n");
        fs = Compiled(GL_FRAGMENT_SHADER, fsSource);
        prog = glCreateProgram();
        glAttachShader(prog, vs);
        glAttachShader(prog, fs);
        glLinkProgram(prog);
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glUseProgram(prog);
        glViewport(0, 0, 4, 4);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glFinish();
    }
    const u32 used = noting->used;
    glUseProgram(GLuint(program));
    glBindVertexArray(GLuint(vertexArray));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    Heap_Delete(noting);
    EXPECT_EQ(used, 0u) << "bytes of the driver's in the pushed heap";
    // the driver frees what it made after the heap is gone
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &tex);
    glDeleteProgram(prog);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glFinish();
}

} // namespace kept_memory_test
