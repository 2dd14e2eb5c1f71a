// Writers of the sound kit's files (docs/sound-kit.md): sample banks of encoded sub-sounds and
// event projects. Written from the layouts, apart from the kit's readers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Interleaved samples from -1 to 1.
struct SoundPcm {
    int rate = 22050;
    int channels = 1;
    std::vector<float> samples;
    int Frames() const { return channels ? int(samples.size()) / channels : 0; }
};

enum class SoundCodec { Wav, Flac, Ogg };
// A whole file in the codec's container (16-bit WAV, 16-bit FLAC, Ogg Vorbis at quality 0.4).
std::vector<uint8_t> SoundWriter_Encode(const SoundPcm& pcm, SoundCodec codec);

class SampleBankWriter {
  public:
    struct Entry {
        std::string name; // at most 24 characters
        std::vector<uint8_t> data;
        // For damaged-bank fixtures: the offset and length written instead of the real ones.
        bool forced = false;
        uint32_t offset = 0, length = 0;
    };
    // Adds a sub-sound; returns its index.
    int Add(const std::string& name, std::vector<uint8_t> encoded);
    std::vector<Entry>& Entries() { return mEntries; }
    // For damaged-bank fixtures: the count written instead of the number of entries.
    void ForceCount(uint32_t count) {
        mForceCount = true;
        mCount = count;
    }
    std::vector<uint8_t> Build() const;

  private:
    std::vector<Entry> mEntries;
    bool mForceCount = false;
    uint32_t mCount = 0;
};

class EventProjectWriter {
  public:
    enum Flags : uint32_t { k3D = 1, kLoop = 2 };
    enum Effect : uint32_t { kNone = 0, kVolume = 1, kPitch = 2 };
    struct Param {
        std::string name;
        float minimum = 0, maximum = 1, initial = 0;
        uint32_t effect = kNone;
        float atMin = 1, atMax = 1; // the volume or pitch factor at the range's ends
    };
    struct Event {
        uint32_t id = 0;
        std::string name;
        uint32_t group = 0, category = 0;
        int32_t subsound = -1; // -1: silent, it only takes its duration
        uint32_t flags = 0;
        float volume = 1, pitch = 1, minDistance = 1, maxDistance = 100, fadeOut = 0;
        float duration = 0; // seconds; 0: the sound's own length (a loop plays until stopped)
        uint16_t maxInstances = 4;
        std::vector<Param> params;
    };

    explicit EventProjectWriter(std::string name) : mName(std::move(name)) {}
    int Category(const std::string& name, float volume = 1);
    int Bank(const std::string& file); // the sample bank's file name ("sfx.fsb")
    int Group(const std::string& name, int bank);
    int Add(const Event& event); // events are written grouped, in the order added within a group
    // For damaged-project fixtures: counts written instead of the real ones (-1: the real one),
    // in the order categories, banks, groups, events, parameters.
    void ForceCount(int which, uint32_t count) { mForced[which] = int64_t(count); }
    std::vector<uint8_t> Build() const;

  private:
    std::string mName;
    std::vector<std::pair<std::string, float>> mCategories;
    std::vector<std::string> mBanks;
    std::vector<std::pair<std::string, int>> mGroups;
    std::vector<Event> mEvents;
    int64_t mForced[5] = {-1, -1, -1, -1, -1};
};
