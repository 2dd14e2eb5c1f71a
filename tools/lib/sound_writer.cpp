/*
 * Encodes PCM through libsndfile into a byte vector held in memory, and lays out the tables of
 * sample banks and event projects. Encoding hands libsndfile callbacks over that vector instead of
 * a file, then rewrites the pages of Ogg output so that equal input gives equal bytes. The two
 * writers only collect entries until Build() is called. Build() computes offsets and indexes from
 * what was added and leaves the writer unchanged. Forced counts, offsets and lengths replace the
 * written numbers only, not the data that follows.
 */
#include "tools/lib/sound_writer.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

#include "tools/lib/be_writer.h"

namespace {
// The position may lie past the end after a seek; the next write then fills the gap with zeros by
// resizing.
struct Out {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};
sf_count_t OutLength(void* u) { return sf_count_t(static_cast<Out*>(u)->bytes.size()); }
sf_count_t OutSeek(sf_count_t offset, int whence, void* u) {
    Out* o = static_cast<Out*>(u);
    const sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? o->pos + offset : OutLength(u) + offset;
    if (to < 0) return -1;
    o->pos = to;
    return to;
}
sf_count_t OutRead(void* ptr, sf_count_t count, void* u) {
    Out* o = static_cast<Out*>(u);
    // At or past the end the difference is zero or negative, so the clamp gives 0 bytes, which
    // means end of file.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, OutLength(u) - o->pos));
    std::memcpy(ptr, o->bytes.data() + o->pos, size_t(n));
    o->pos += n;
    return n;
}
sf_count_t OutWrite(const void* ptr, sf_count_t count, void* u) {
    Out* o = static_cast<Out*>(u);
    // Grows only when the write passes the end: libsndfile seeks back to complete headers, and
    // those writes must replace bytes in place without cutting off what follows.
    if (size_t(o->pos + count) > o->bytes.size()) o->bytes.resize(size_t(o->pos + count));
    std::memcpy(o->bytes.data() + o->pos, ptr, size_t(count));
    o->pos += count;
    return count;
}
sf_count_t OutTell(void* u) { return static_cast<Out*>(u)->pos; }

// libsndfile gives each Ogg stream a random serial number: the toolkit's output must be the same on
// every build, so every page gets one fixed serial and its checksum is made again.
uint32_t OggCrc(const uint8_t* data, size_t size) {
    // Ogg's CRC starts at zero, takes the highest bit first and has no final inversion, so a
    // zlib-style CRC-32 would not match.
    uint32_t crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= uint32_t(data[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

void FixOggSerial(std::vector<uint8_t>& ogg) {
    constexpr uint32_t kSerial = 0x5A52584Fu;
    constexpr size_t kHeader = 27; // up to and with the segment count
    for (size_t at = 0; at + kHeader <= ogg.size();) {
        uint8_t* page = ogg.data() + at;
        if (std::memcmp(page, "OggS", 4) != 0) return; // not a page: left as written
        // Byte 26 counts the segment table's entries, and their sum is the body's size. Two
        // entries of 255 and 10 give a page of 27 + 2 + 265 = 294 bytes.
        const size_t segments = page[26];
        if (at + kHeader + segments > ogg.size()) return;
        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += page[kHeader + i];
        const size_t size = kHeader + segments + body;
        if (at + size > ogg.size()) return;
        for (int i = 0; i < 4; ++i) {
            page[14 + i] = uint8_t(kSerial >> (8 * i));
            // The checksum is defined over the page with its own field zero, so it is cleared
            // before OggCrc runs. Both fields are stored low byte first.
            page[22 + i] = 0;
        }
        const uint32_t crc = OggCrc(page, size);
        for (int i = 0; i < 4; ++i)
            page[22 + i] = uint8_t(crc >> (8 * i));
        at += size;
    }
}

void FixedName(BeWriter& w, const std::string& name, size_t size) {
    std::vector<uint8_t> field(size, 0);
    // The last byte stays zero, so a 16-byte field keeps at most 15 characters and longer names
    // are cut.
    std::memcpy(field.data(), name.data(), std::min(name.size(), size - 1));
    w.Bytes(field.data(), size);
}
} // namespace

std::vector<uint8_t> SoundWriter_Encode(const SoundPcm& pcm, SoundCodec codec) {
    SF_INFO info{};
    info.samplerate = pcm.rate;
    info.channels = pcm.channels;
    info.format = codec == SoundCodec::Wav    ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                  : codec == SoundCodec::Flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                                              : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    Out out;
    SF_VIRTUAL_IO io{OutLength, OutSeek, OutRead, OutWrite, OutTell};
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &out);
    // An empty result means libsndfile refused the rate, channels or format.
    if (!f) return {};
    if (codec == SoundCodec::Ogg) {
        // Must be set before the first samples are written, because the encoder is set up with it
        // then.
        double quality = 0.4;
        sf_command(f, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    // Samples beyond -1 to 1 are held at the 16-bit limits instead of wrapping round.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_writef_float(f, pcm.samples.data(), pcm.Frames());
    // Closing flushes the encoder's last data and completes the header, so the bytes are not whole
    // before it.
    sf_close(f);
    if (codec == SoundCodec::Ogg) FixOggSerial(out.bytes);
    return std::move(out.bytes);
}

int SampleBankWriter::Add(const std::string& name, std::vector<uint8_t> encoded) {
    mEntries.push_back({name, std::move(encoded)});
    return int(mEntries.size() - 1);
}

std::vector<uint8_t> SampleBankWriter::Build() const {
    BeWriter w;
    w.Bytes("ZSBK", 4);
    w.U32(1);
    w.U32(mForceCount ? mCount : uint32_t(mEntries.size()));
    w.U32(0);
    // The data follows a 16-byte header and 32 bytes per entry (offset, length, 24-byte name).
    uint32_t at = uint32_t(16 + 32 * mEntries.size());
    for (const Entry& e : mEntries) {
        // This rounding must match the Align(32) of the data loop below. With two entries the
        // table ends at 80, so the first starts at 96; if it has 100 bytes, the second starts at
        // 224.
        at = (at + 31) & ~31u;
        w.U32(e.forced ? e.offset : at);
        w.U32(e.forced ? e.length : uint32_t(e.data.size()));
        FixedName(w, e.name, 24);
        at += uint32_t(e.data.size());
    }
    for (const Entry& e : mEntries) {
        w.Align(32);
        w.Bytes(e.data.data(), e.data.size());
    }
    return w.Take();
}

int EventProjectWriter::Category(const std::string& name, float volume) {
    mCategories.push_back({name, volume});
    return int(mCategories.size() - 1);
}

int EventProjectWriter::Bank(const std::string& file) {
    mBanks.push_back(file);
    return int(mBanks.size() - 1);
}

int EventProjectWriter::Group(const std::string& name, int bank) {
    mGroups.push_back({name, bank});
    return int(mGroups.size() - 1);
}

// The returned index is the order of adding, not the place in the file, since Build() sorts by
// group.
int EventProjectWriter::Add(const Event& event) {
    mEvents.push_back(event);
    return int(mEvents.size() - 1);
}

std::vector<uint8_t> EventProjectWriter::Build() const {
    std::vector<Event> events = mEvents;
    // Sorting makes each group one contiguous run that a first index and a count can describe.
    // Groups 1, 0, 1 become 0, 1, 1, so group 1 gets first 1, count 2.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.group < b.group; });
    uint32_t params = 0;
    for (const Event& e : events) params += uint32_t(e.params.size());
    const uint64_t counts[5] = {mCategories.size(), mBanks.size(), mGroups.size(), events.size(), params};
    BeWriter w;
    w.Bytes("ZEVP", 4);
    w.U32(1);
    FixedName(w, mName, 16);
    for (int i = 0; i < 5; ++i) w.U32(uint32_t(mForced[i] >= 0 ? mForced[i] : int64_t(counts[i])));
    w.U32(0);
    for (const auto& c : mCategories) {
        FixedName(w, c.first, 16);
        w.F32(c.second);
    }
    for (const std::string& b : mBanks) FixedName(w, b, 32);
    for (size_t g = 0; g < mGroups.size(); ++g) {
        uint32_t first = 0, count = 0;
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].group == g) {
                if (!count) first = uint32_t(i);
                ++count;
            }
        FixedName(w, mGroups[g].first, 16);
        w.U32(uint32_t(mGroups[g].second));
        // An empty group points just past the last event, with count 0.
        w.U32(count ? first : uint32_t(events.size()));
        w.U32(count);
    }
    uint32_t param = 0;
    for (const Event& e : events) {
        w.U32(e.id);
        FixedName(w, e.name, 16);
        w.U32(e.group);
        w.U32(e.category);
        w.U32(uint32_t(e.subsound));
        w.U32(e.flags);
        w.F32(e.volume);
        w.F32(e.pitch);
        w.F32(e.minDistance);
        w.F32(e.maxDistance);
        w.F32(e.fadeOut);
        w.F32(e.duration);
        w.U16(e.maxInstances);
        // Index of the event's first parameter in the shared table at the end. Events with 2, 0
        // and 3 parameters get 0, 2 and 2.
        w.U16(uint16_t(param));
        w.U16(uint16_t(e.params.size()));
        w.U16(0);
        param += uint32_t(e.params.size());
    }
    // Must walk the events in the same sorted order as above, or the parameter indexes would point
    // at other events' entries.
    for (const Event& e : events)
        for (const Param& p : e.params) {
            FixedName(w, p.name, 16);
            w.F32(p.minimum);
            w.F32(p.maximum);
            w.F32(p.initial);
            w.U32(p.effect);
            w.F32(p.atMin);
            w.F32(p.atMax);
        }
    return w.Take();
}
