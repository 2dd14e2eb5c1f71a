// A movie file over arbitrary bytes, opened from memory as the overlay's movies are: what opens
// has its frame buffers described, registered and decoded frame by frame to the end (a few dozen
// frames at most), with its sound tracks read. Each input is a heap buffer of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/movie/bink.h"

namespace {
double sNow = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        BinkHost_SetClock([] { return sNow; });
        return true;
    }();
    (void)once;
    std::vector<uint8_t> image(data, data + size);
    HBINK bink = BinkOpenMemory(image.data(), u32(image.size()), "fuzz", BINK_OPEN_FROM_MEMORY);
    if (!bink) return 0;
    BINKFRAMEBUFFERS fb{};
    BinkGetFrameBuffersInfo(bink, &fb);
    std::vector<std::vector<uint8_t>> planes;
    const bool small = fb.YABufferWidth <= 4096 && fb.YABufferHeight <= 4096 && fb.cRcBBufferWidth <= 4096 &&
                       fb.cRcBBufferHeight <= 4096;
    if (small) {
        for (int s = 0; s < fb.TotalFrames && s < 2; ++s) {
            BINKPLANE* p[4] = {&fb.Frames[s].YPlane, &fb.Frames[s].cRPlane, &fb.Frames[s].cBPlane, &fb.Frames[s].APlane};
            for (int i = 0; i < 4; ++i) {
                if (!p[i]->Allocate) continue;
                const bool luma = i == 0 || i == 3;
                const u32 w = luma ? fb.YABufferWidth : fb.cRcBBufferWidth, h = luma ? fb.YABufferHeight : fb.cRcBBufferHeight;
                planes.emplace_back(size_t(w) * h + 1);
                p[i]->Buffer = planes.back().data();
                p[i]->BufferPitch = w;
            }
        }
        BinkRegisterFrameBuffers(bink, &fb);
        u32 track = 0;
        for (u32 t = 0; t < bink->NumTracks && t < 4; ++t) BinkHost_TrackPcm(bink, t, &track);
        for (int n = 0; n < 40 && bink->FrameNum <= bink->Frames; ++n) {
            sNow += 1.0;
            if (BinkWait(bink)) continue;
            BinkDoFrame(bink);
            if (bink->FrameNum == bink->Frames) break;
            BinkNextFrame(bink);
        }
    }
    BinkClose(bink);
    return 0;
}
