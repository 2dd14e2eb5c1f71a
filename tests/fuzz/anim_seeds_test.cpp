// Seeds of the animation fuzz target (first byte: 0 a track, 1 a bone set, 2 a streamed
// animation): each passes its check, or is refused as meant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "anim/anim_track.h"
#include "anim/bone_array.h"
#include "anim/skel_anim.h"
#include "core/heap.h"
#include "tests/fuzz/seed_corpus.h"
#include "tests/support/report_capture.h"
#include "tools/lib/anim_writer.h"
#include "tools/lib/figure_gen.h"

namespace anim_seeds_test {

// Puts the selector in front of the data, as the target expects it, so the seed is one byte longer
// than the asset.
Seed Prefixed(const std::string& file, uint8_t selector, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> b(bytes.size() + 1);
    b[0] = selector;
    std::copy(bytes.begin(), bytes.end(), b.begin() + 1);
    return {file, b};
}

// Pairs a seed with the verdict its check must give: true for accepted, false for refused.
struct Expect {
    Seed seed;
    bool passes;
};

std::vector<Expect> Seeds() {
    std::vector<Expect> out;
    out.push_back(
        {Prefixed("track_q14", 0,
                  AnimTrackWriter(KEY_LINQ14).KeyQ14(0, {0, 0, 0, 1}).KeyQ14(3, {0, 1, 0, 0}).Bytes()),
         true});
    out.push_back({Prefixed("track_bezv", 0,
                            AnimTrackWriter(KEY_BEZV, 0x05)
                                .Key(0, {0, 0, 0, 1, 1, 1, 0, 0, 0})
                                .Key(100, {0, 0, 0, 1, 1, 1, 5, 5, 5})
                                .Bytes()),
                   true});
    out.push_back(
        {Prefixed("track_notes", 0, AnimTrackWriter(KEY_NOTE).Note(0, 1).Note(10, 4, 0x1234).Bytes()), true});
    // Times 5 then 1: keys that run backwards must be refused.
    out.push_back(
        {Prefixed("track_unordered", 0, AnimTrackWriter(KEY_LINF).Key(5, {1}).Key(1, {2}).Bytes()), false});
    // One key is written but the count says 40, so trusting the count would read far past the
    // data.
    out.push_back(
        {Prefixed("track_count", 0, AnimTrackWriter(KEY_LINV).KeyV(0, {}).CountOverride(40).Bytes()), false});
    out.push_back(
        {Prefixed("bones_figure", 1, AnimW_BoneArray(FigureGen_Bones(), FigureGen_Markers())), true});
    std::vector<BoneW> loop = FigureGen_Bones();
    // Bone 3 now names bone 7, a higher index than its own, as parent.
    loop[3].parent = 7;
    out.push_back({Prefixed("bones_parent", 1, AnimW_BoneArray(loop)), false});
    // Held by value, because the list FigureGen_Anims() returns is gone after this statement.
    const FigureAnim walk = FigureGen_Anims().at(1);
    std::vector<std::vector<uint8_t>> tracks;
    for (const auto& t : walk.tracks)
        tracks.push_back(t.Bytes());
    out.push_back({Prefixed("anim_walk", 2, AnimW_SkelAnimStreamed(walk.anim, tracks)), true});
    std::vector<uint8_t> shortAnim = AnimW_SkelAnimStreamed(walk.anim, tracks);
    // Keeps the first 200 bytes, so the sizes and offsets written for the whole animation no
    // longer fit.
    shortAnim.resize(200);
    out.push_back({Prefixed("anim_short", 2, shortAnim), false});
    // A copy, so the shift does not touch walk.anim.
    SkelAnimW overlap = walk.anim;
    overlap.refShifts = {{-1, -8}}; // the footstep note track reaches back into the track before it
    out.push_back({Prefixed("anim_overlap", 2, AnimW_SkelAnimStreamed(overlap, tracks)), false});
    return out;
}

TEST(AnimFuzzSeeds, LoadAsMeant) {
    std::vector<Seed> seeds;
    for (const Expect& e : Seeds())
        seeds.push_back(e.seed);
    WriteSeedsIfAsked("anim", seeds);
    // Installed ahead of the checks and kept for the whole loop, so the text printed on a failure
    // may include reports from earlier seeds.
    ReportCapture capture;
    for (const Expect& e : Seeds()) {
        SCOPED_TRACE(e.seed.file);
        const u32 n = u32(e.seed.bytes.size() - 1);
        // The asset gets its own aligned block of exactly n bytes. Inside the seed it starts at
        // byte 1, behind the selector, and would be misaligned.
        u8* p = static_cast<u8*>(_Mem_AllocAlign(n, ALIGN_32));
        std::memcpy(p, e.seed.bytes.data() + 1, n);
        bool ok = false;
        // The leading byte picks the check, as in the fuzz target; 2 falls to the default.
        switch (e.seed.bytes[0]) {
        case 0:
            ok = AnimTrack_Fix(p, n, "seed") != 0;
            break;
        case 1:
            ok = BoneArray_Fix(p, n, "seed");
            break;
        default:
            ok = SkelAnim_FixStreamed(p, n, "seed");
            break;
        }
        EXPECT_EQ(ok, e.passes) << gReports;
        // The checks do not take the block over, so it is freed here whether it passed or not.
        Mem_Free(p);
    }
}

} // namespace anim_seeds_test
