// Animation data built with the toolkit's writers and loaded as the engine loads it: copied into
// word-aligned memory and converted from disc order by the loaders' fix-ups.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "anim/anim_track.h"
#include "anim/bone_array.h"
#include "anim/skel_anim.h"
#include "tools/lib/anim_writer.h"

// Loaded bytes that keep their address.
struct Loaded {
    std::vector<uint32_t> words;
    // Rounds the size up to whole words and adds one spare zero word, so 5 bytes take 3 words and
    // data() is usable even for empty input.
    explicit Loaded(const std::vector<uint8_t>& bytes) : words((bytes.size() + 3) / 4 + 1, 0) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
        // The true byte count, without the padding, is what the derived types hand to the fix-ups,
        // so they see the length the writer produced.
        size = uint32_t(bytes.size());
    }
    void* data() { return words.data(); }
    uint32_t size;
};

struct LoadedTrack : Loaded {
    explicit LoadedTrack(const AnimTrackWriter& w, const char* name = "test.wii") : Loaded(w.Bytes()) {
        // Converts the bytes in place, which is why the base class must have copied them first;
        // the result is kept for the test to check.
        fixed = AnimTrack_Fix(data(), size, name);
    }
    AnimTrack* get() { return static_cast<AnimTrack*>(data()); }
    uint32_t fixed;
};

struct LoadedBones : Loaded {
    explicit LoadedBones(const std::vector<uint8_t>& bytes, const char* name = "test.wii") : Loaded(bytes) {
        ok = BoneArray_Fix(data(), size, name);
    }
    BoneArray* get() { return static_cast<BoneArray*>(data()); }
    bool ok;
};

struct LoadedAnim : Loaded {
    LoadedAnim(const SkelAnimW& a, const std::vector<AnimTrackWriter>& tracks, const char* name = "anim.str")
        : Loaded(Streamed(a, tracks)) {
        ok = SkelAnim_FixStreamed(data(), size, name);
    }
    SkelAnim* get() { return static_cast<SkelAnim*>(data()); }
    // Static because it runs while the base class is being constructed, before any member of
    // LoadedAnim exists. It gathers the tracks' bytes and packs them with the animation into one
    // block.
    static std::vector<uint8_t> Streamed(const SkelAnimW& a, const std::vector<AnimTrackWriter>& tracks) {
        std::vector<std::vector<uint8_t>> bytes;
        for (const auto& t : tracks)
            bytes.push_back(t.Bytes());
        return AnimW_SkelAnimStreamed(a, bytes);
    }
    bool ok;
};
