/*
 * Builds the sound kit's files in memory. A project is a header followed by fixed-size records for
 * categories, banks, groups and events, which refer to one another by index. A bank is a table of
 * offsets and sizes followed by the sub-sounds' bytes. The tone and noise makers shape their
 * samples with Envelope and wrap them with Wav, giving files that can go into a bank. Projects and
 * banks go through BeWriter, while WAV fields are written low byte first.
 */
#include "tools/lib/sound_kit_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/lib/be_writer.h"

namespace {
// Shorter names are padded with zeros and longer ones cut. A name that fills the field has no
// terminating zero.
void Name(BeWriter& w, const std::string& name, size_t size) {
    std::vector<char> field(size, 0);
    std::memcpy(field.data(), name.data(), std::min(name.size(), size));
    w.Bytes(field.data(), size);
}

void Le16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void Le32(std::vector<uint8_t>& out, uint32_t v) {
    Le16(out, uint16_t(v));
    Le16(out, uint16_t(v >> 16));
}

std::vector<uint8_t> Wav(const std::vector<int16_t>& samples, int rate) {
    std::vector<uint8_t> out;
    const uint32_t bytes = uint32_t(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8 bytes: 4 for the form type, 24 for the format chunk and 8
    // for the data chunk's header make 36.
    Le32(out, 36 + bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Le32(out, 16);
    Le16(out, 1); // PCM
    Le16(out, 1); // mono
    Le32(out, uint32_t(rate));
    // Bytes per second, then bytes per frame and bits per sample: one channel of two bytes.
    Le32(out, uint32_t(rate * 2));
    Le16(out, 2);
    Le16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Le32(out, bytes);
    for (int16_t s : samples)
        Le16(out, uint16_t(s));
    return out;
}

// Rises from 0 at the first sample and falls to 0 at the last, which avoids clicks. At 22050 Hz an
// edge is 110.25 samples; a sound shorter than two edges never reaches full level. i must be below
// n, or the unsigned subtraction wraps.
float Envelope(size_t i, size_t n, int rate) {
    const float edge = 0.005f * float(rate);
    const float in = float(i) / edge, out = float(n - 1 - i) / edge;
    return std::min(1.0f, std::min(in, out));
}
} // namespace

const std::vector<std::string>& SoundKitWriter_GroupCategories() {
    static const std::vector<std::string> names = {"music",        "sfx",     "sfxui",    "dialog",
                                                   "globaldialog", "wiimote", "sfxattack"};
    return names;
}

std::vector<uint8_t> SoundKitWriter_Project(const SoundKitProjectDef& p) {
    std::vector<SoundKitEventDef> events = p.events;
    // Makes each group's events one unbroken run, so a first index and a count can describe it.
    // The stable sort keeps the caller's order within a group.
    std::stable_sort(events.begin(), events.end(),
                     [](const SoundKitEventDef& a, const SoundKitEventDef& b) { return a.group < b.group; });
    BeWriter w;
    w.Bytes("ZEVP", 4);
    w.U32(1);
    Name(w, p.name, 16);
    w.U32(uint32_t(p.categories.size()));
    w.U32(uint32_t(p.banks.size()));
    w.U32(uint32_t(p.groups.size()));
    w.U32(uint32_t(events.size()));
    w.U32(0); // parameters
    w.U32(0);
    for (const std::string& c : p.categories) {
        Name(w, c, 16);
        w.F32(1.0f);
    }
    for (const std::string& b : p.banks)
        Name(w, b, 32);
    for (uint32_t g = 0; g < p.groups.size(); ++g) {
        Name(w, p.groups[g].name, 16);
        w.U32(p.groups[g].bank);
        uint32_t first = 0, count = 0;
        for (uint32_t i = 0; i < events.size(); ++i) {
            if (events[i].group != g) continue;
            // With events of groups 0, 0, 2, group 2 gets first 2 and count 1, and group 1 gets 0
            // and 0.
            if (!count) first = i;
            ++count;
        }
        w.U32(count ? first : 0);
        w.U32(count);
    }
    for (const SoundKitEventDef& e : events) {
        w.U32(e.id);
        Name(w, e.name, 16);
        w.U32(e.group);
        w.U32(e.category);
        // A silent event's -1 is stored as 0xFFFFFFFF.
        w.U32(uint32_t(e.subsound));
        w.U32((e.is3D ? 1u : 0u) | (e.loop ? 2u : 0u));
        w.F32(e.volume);
        w.F32(e.pitch);
        w.F32(e.minDistance);
        w.F32(e.maxDistance);
        w.F32(e.fadeOut);
        w.F32(e.duration);
        w.U16(e.maxInstances);
        w.U16(0); // first parameter
        w.U16(0); // parameter count
        w.U16(0);
    }
    return w.Take();
}

std::vector<uint8_t> SoundKitWriter_Bank(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& subsounds) {
    BeWriter w;
    w.Bytes("ZSBK", 4);
    w.U32(1);
    w.U32(uint32_t(subsounds.size()));
    w.U32(0);
    // Offsets count from the start of the file: a 16-byte header and 32 bytes per entry, so with
    // two sub-sounds the first begins at 80. The data follows in table order without padding.
    uint32_t offset = uint32_t(16 + 32 * subsounds.size());
    for (const auto& s : subsounds) {
        w.U32(offset);
        w.U32(uint32_t(s.second.size()));
        Name(w, s.first, 24);
        offset += uint32_t(s.second.size());
    }
    for (const auto& s : subsounds)
        w.Bytes(s.second.data(), s.second.size());
    return w.Take();
}

std::vector<uint8_t> SoundKitWriter_ToneWav(float seconds, float hz, float amplitude, int rate) {
    const size_t n = size_t(seconds * float(rate));
    std::vector<int16_t> samples(n);
    for (size_t i = 0; i < n; ++i) {
        const float v = amplitude * Envelope(i, n, rate) * std::sin(2.0f * float(M_PI) * hz * float(i) / float(rate));
        // An amplitude up to 1 keeps the result within 16 bits.
        samples[i] = int16_t(std::lround(v * 32767.0f));
    }
    return Wav(samples, rate);
}

std::vector<uint8_t> SoundKitWriter_NoiseWav(float seconds, float amplitude, uint32_t seed, int rate) {
    const size_t n = size_t(seconds * float(rate));
    std::vector<int16_t> samples(n);
    // A zero state would stay zero for ever under the shifts and XORs below, so seed 0 gives the
    // same noise as seed 1.
    uint32_t x = seed ? seed : 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The low 16 bits are mapped to -1 to 1: 0 gives -1 and 65535 gives 1.
        const float v = amplitude * Envelope(i, n, rate) * (float(x & 0xFFFF) / 32767.5f - 1.0f);
        samples[i] = int16_t(std::lround(v * 32767.0f));
    }
    return Wav(samples, rate);
}
