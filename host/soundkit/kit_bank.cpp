// Sound kit: sample banks and their sub-sounds, decoded by libsndfile into the mixer's buffers.
#include <AL/al.h>
#include <sndfile.h>

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "host/dvd/disc_digest.h"
#include "host/os/call_log.h"
#include "host/soundkit/kit_format.h"
#include "host/soundkit/kit_internal.h"

namespace soundkit {

namespace {
// Opens sample banks, hands out their sub-sounds and turns each into 16-bit samples in an OpenAL
// buffer. Create either parses a bank in memory at once or starts a disc read that later updates
// finish; ParseBank then fills the entry table that Sub, Decode and the Sound calls index. Sub
// makes a sub-sound on first request and queues it for the decoding worker. Decode waits for that
// work or does it on the spot through DecodeBytes, and Finish records the outcome once in pcm.
// Sounds are listed in gKit until release, while the digests of refused data are shared under a
// lock.
u32 BE32(const unsigned char* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]); }

// libsndfile reads a sub-sound straight from the bank's bytes.
struct Memory {
    const unsigned char* data;
    // pos stays between 0 and size: MemSeek refuses anything else and MemRead stops at the end.
    sf_count_t size, pos;
};
sf_count_t MemLength(void* user) { return static_cast<Memory*>(user)->size; }
// With 100 bytes, an offset of -10 from the end gives 90; a target of 101 gives -1 and leaves pos
// where it was.
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    Memory* m = static_cast<Memory*>(user);
    sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->pos + offset : m->size + offset;
    if (to < 0 || to > m->size) return -1;
    m->pos = to;
    return to;
}
// Gives what is left when less than count remains: at 90 of 100 bytes, a request for 50 gives 10,
// and the next one 0, which libsndfile takes as the end. A negative count must go first, since as
// a size_t it would be huge.
sf_count_t MemRead(void* out, sf_count_t count, void* user) {
    Memory* m = static_cast<Memory*>(user);
    if (count < 0) return 0;
    const sf_count_t n = count < m->size - m->pos ? count : m->size - m->pos;
    std::memcpy(out, m->data + m->pos, size_t(n));
    m->pos += n;
    return n;
}
// The callback table has a slot for writing; the files are opened for reading only.
sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemTell(void* user) { return static_cast<Memory*>(user)->pos; }

// Also keeps the sizes within an int: 600 s at 192000 Hz is 115200000 frames, in stereo 460800000
// bytes.
constexpr int kMaxSeconds = 600; // longer sub-sounds are refused: the kit keeps them decoded

Decoded DecodeSamples(const unsigned char* data, unsigned size);
} // namespace

// Needs bytes and size set. A bad header or count fails the whole bank before any entry is filled;
// a bad entry only loses its own sound. Numbers in the bank are big-endian.
bool SoundImpl::ParseBank() {
    entries.clear();
    const char* name = label.c_str();
    if (!bytes || size < kBankHeaderSize || std::memcmp(bytes, kBankMagic, 4) != 0) {
        Report("%s: not a sample bank", name);
        return false;
    }
    if (BE32(bytes + 4) != kBankVersion) {
        Report("%s: sample bank version %u, the kit reads %u", name, BE32(bytes + 4), kBankVersion);
        return false;
    }
    const u32 count = BE32(bytes + 8);
    // Dividing the room, rather than multiplying a count taken from the file, means the table size
    // computed below cannot overflow once the count has passed.
    const u32 room = (size - kBankHeaderSize) / kBankEntrySize;
    if (count > room) {
        Report("%s: %u sub-sounds listed, the file holds room for %u", name, count, room);
        return false;
    }
    const u32 tableEnd = kBankHeaderSize + count * kBankEntrySize;
    entries.resize(count);
    for (u32 i = 0; i < count; ++i) {
        const unsigned char* e = bytes + kBankHeaderSize + i * kBankEntrySize;
        Entry& out = entries[i];
        out.offset = BE32(e);
        out.length = BE32(e + 4);
        std::memcpy(out.name, e + 8, kBankNameSize);
        // A name may fill its whole field without a terminator, so one is added behind it.
        out.name[kBankNameSize] = 0;
        // offset is compared with size first, so size - offset cannot wrap. In a file of 1000
        // bytes, offset 900 with length 200 fails because only 100 remain; adding the two instead
        // could wrap for a huge length.
        if (out.offset < tableEnd || out.offset > size || out.length > size - out.offset || out.length == 0) {
            Report("%s: sub-sound %u (%s) lies outside the file (offset %u, %u bytes, file %u bytes); it is left out",
                   name, i, out.name, out.offset, out.length, size);
            // The entry keeps its place, so the indexes of the others do not shift; Decode takes
            // length 0 as the mark of a sound left out.
            out.length = 0;
        }
    }
    // Same length as entries, so the one range check in Sub covers both.
    subs.assign(count, nullptr);
    return true;
}

// Repeated calls for an index give the same object, which release frees with the bank. On null,
// *result holds the reason: the bank's own open error, not ready yet, a bad index or no memory.
SoundImpl* SoundImpl::Sub(int i, FMOD_RESULT* result) {
    *result = FMOD_OK;
    if (openState != FMOD_OPENSTATE_READY) {
        *result = openState == FMOD_OPENSTATE_ERROR ? openResult : FMOD_ERR_NOTREADY;
        return nullptr;
    }
    if (i < 0 || size_t(i) >= entries.size()) {
        *result = FMOD_ERR_INVALID_PARAM;
        return nullptr;
    }
    if (!subs[i]) {
        SoundImpl* s = New<SoundImpl>();
        if (!s) {
            *result = FMOD_ERR_MEMORY;
            return nullptr;
        }
        s->parent = this;
        s->index = i;
        s->label = label;
        // The two flags concern how a bank is opened; a sub-sound reads from its parent's bytes.
        s->mode = mode & ~(FMOD_NONBLOCKING | FMOD_OPENMEMORY_POINT);
        s->stream = stream;
        s->fromDisc = fromDisc;
        s->openState = FMOD_OPENSTATE_READY;
        subs[i] = s;
        // Decoded on the worker from now on; the first use takes it (a stream bank's lines are
        // decoded only as they are asked for, never the whole bank ahead).
        Decoder_Queue(s);
    }
    return subs[i];
}

namespace {
// The sub-sounds refused in this kit's life, by the digest of their bytes: a bank loaded again (at
// each mission) neither says nor decodes them again.
std::mutex sRefusedLock;
// Null until the first refusal, and again after DecodeBytes_Forget.
std::set<u64, std::less<u64>, HostAlloc<u64>>* sRefused;

u64 Digest(const unsigned char* data, unsigned size) { return disc_digest::Hash(data, size); }
bool RefusedBefore(u64 digest) {
    std::lock_guard<std::mutex> hold(sRefusedLock);
    return sRefused && sRefused->count(digest);
}
void NoteRefused(u64 digest) {
    std::lock_guard<std::mutex> hold(sRefusedLock);
    if (!sRefused) sRefused = HostNew<std::set<u64, std::less<u64>, HostAlloc<u64>>>();
    // If the set could not be made, the refusal is simply not remembered and the data is examined
    // again next time.
    if (sRefused) sRefused->insert(digest);
}

// CRC-32 with the high bit first and no final inversion, as Ogg pages use it. crc is the value so
// far, so a page can be summed in pieces, starting from 0. The table is built on the first call;
// its entry 1 is the polynomial itself, as the single bit reaches the top after seven shifts and
// the eighth folds it in.
u32 OggCrc(const unsigned char* p, size_t n, u32 crc) {
    static const auto table = [] {
        std::array<u32, 256> t{};
        for (u32 i = 0; i < 256; ++i) {
            u32 r = i << 24;
            for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}
} // namespace

// After this, data refused earlier is checked, and reported, afresh.
void DecodeBytes_Forget() {
    std::lock_guard<std::mutex> hold(sRefusedLock);
    HostDelete(sRefused);
    sRefused = nullptr;
}

// The decoder (libvorbis inside libsndfile) leaks what it had set up when it gives up on a damaged
// Vorbis stream; an Ogg stream carries a checksum in each page, so a damaged one is refused here first.
const char* OggDamage(const unsigned char* data, unsigned size) {
    // The fixed part of a page header; its last byte, 26, counts the segment sizes that follow,
    // one byte each.
    constexpr unsigned kPageHeader = 27;
    // Null means no damage found here: data in another format is left for libsndfile to judge.
    if (size < 4 || std::memcmp(data, "OggS", 4) != 0) return nullptr;
    size_t at = 0;
    unsigned page = 0;
    while (at < size) {
        // Each page must start exactly where the last one ended, so stray bytes after the final
        // page are refused too.
        if (size - at < kPageHeader || std::memcmp(data + at, "OggS", 4) != 0)
            return "an Ogg stream whose pages do not follow each other to its end";
        const unsigned char* h = data + at;
        const unsigned segments = h[26];
        // The segment sizes must lie inside the data before the loop below reads them.
        if (size - at < kPageHeader + segments) return "an Ogg stream cut inside a page";
        size_t body = 0;
        // Three segments of 255, 255 and 10 bytes make a body of 520, and a page of 27 + 3 + 520 =
        // 550.
        for (unsigned i = 0; i < segments; ++i) body += h[kPageHeader + i];
        const size_t length = kPageHeader + segments + body;
        if (size - at < length) return "an Ogg stream cut inside a page";
        const u32 want = u32(h[22]) | u32(h[23]) << 8 | u32(h[24]) << 16 | u32(h[25]) << 24;
        // The checksum was taken with its own field at zero, so four zeros stand in for bytes 22
        // to 25 between the two real parts.
        const unsigned char zeros[4] = {};
        u32 crc = OggCrc(h, 22, 0);
        crc = OggCrc(zeros, 4, crc);
        crc = OggCrc(h + 26, length - 26, crc);
        if (crc != want) return "an Ogg stream with a damaged page (its checksum differs)";
        at += length;
        ++page;
    }
    return nullptr;
}

// Goes from the cheap checks to the full decoding: known refusals by digest, then page checksums,
// then libsndfile. Null samples mean refused, with the reason in error; otherwise the caller owns
// the samples, which come from malloc.
Decoded DecodeBytes(const unsigned char* data, unsigned size) {
    Decoded d;
    const u64 digest = Digest(data, size);
    if (RefusedBefore(digest)) {
        // Finish stays silent for these, so a damaged sound is reported once, not at each load of
        // its bank.
        d.saidBefore = true;
        snprintf(d.error, sizeof d.error, "refused before");
        return d;
    }
    if (const char* damage = OggDamage(data, size)) {
        snprintf(d.error, sizeof d.error, "the decoder refuses it: %s", damage);
        NoteRefused(digest);
        return d;
    }
    Decoded refused = DecodeSamples(data, size);
    if (!refused.samples) NoteRefused(digest);
    return refused;
}

namespace {
// Decodes the whole sound in one go. The Memory record must outlive the open file, which holds a
// pointer to it, so every path closes the file before returning.
Decoded DecodeSamples(const unsigned char* data, unsigned size) {
    Decoded d;
    Memory m{data, sf_count_t(size), 0};
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &m);
    if (!f) {
        // There is no file handle to ask after a failed open; null asks for the library's last
        // open error.
        snprintf(d.error, sizeof d.error, "the decoder refuses it: %s", sf_strerror(nullptr));
        return d;
    }
    // The rate is bounded before it is used to bound the frame count.
    if (info.channels < 1 || info.channels > 2 || info.samplerate < 1000 || info.samplerate > 192000 ||
        info.frames <= 0 || info.frames > sf_count_t(info.samplerate) * kMaxSeconds) {
        snprintf(d.error, sizeof d.error, "%d channels at %d Hz, %lld frames: not a sound the kit plays",
                 info.channels, info.samplerate, (long long)info.frames);
        sf_close(f);
        return d;
    }
    // Written whole by the decoder: not cleared first (a long sound's clearing cost as much as a
    // third of its decoding).
    short* samples =
        static_cast<short*>(std::malloc(size_t(info.frames) * size_t(info.channels) * sizeof(short)));
    if (!samples) {
        snprintf(d.error, sizeof d.error, "no memory for its %lld frames", (long long)info.frames);
        sf_close(f);
        return d;
    }
    const sf_count_t got = sf_readf_short(f, samples, info.frames);
    if (got <= 0) {
        snprintf(d.error, sizeof d.error, "no samples could be decoded: %s", sf_strerror(f));
        std::free(samples);
        sf_close(f);
        return d;
    }
    sf_close(f);
    d.samples = samples;
    // A stream may give fewer frames than its header promises. Only those decoded are counted,
    // which keeps the unwritten rest of the uncleared block out of use.
    d.frames = int(got);
    d.channels = info.channels;
    d.rate = info.samplerate;
    return d;
}
} // namespace

// Works once per sound: pcm.tried marks that an outcome exists, and a rate above 0 that it was
// good. May block while the worker finishes a queued sound.
bool SoundImpl::Decode() {
    if (pcm.tried) return pcm.rate > 0;
    if (queued) {
        Decoder_Wait(this);
        if (pcm.tried) return pcm.rate > 0;
    }
    // A bank itself has no samples, only its sub-sounds do.
    if (!parent) {
        pcm.tried = true;
        return false;
    }
    const Entry& e = parent->entries[index];
    if (e.length == 0) { // reported when the bank was read
        pcm.tried = true;
        return false;
    }
    Decoded d = DecodeBytes(parent->bytes + e.offset, e.length);
    return Finish(d);
}

// Takes over d.samples and frees them on every path, success included, because alBufferData copies
// them. d.samples is set to null so that nobody frees them twice.
bool SoundImpl::Finish(Decoded& d) {
    std::unique_ptr<short[], void (*)(void*)> samples(d.samples, std::free);
    d.samples = nullptr;
    pcm.tried = true;
    const char* name = parent ? parent->entries[index].name : "";
    if (!samples) {
        if (!d.saidBefore) Report("%s: sub-sound %d (%s): %s", label.c_str(), index, name, d.error);
        return false;
    }
    pcm.frames = d.frames;
    pcm.channels = d.channels;
    pcm.rate = d.rate;
    // Without a live output no buffer is made, but the frames and rate recorded above still answer
    // getLength and getDefaults.
    if (Output_Live()) {
        // Clears any older error, so that the check below speaks only for these two calls.
        alGetError();
        alGenBuffers(1, &pcm.buffer);
        alBufferData(pcm.buffer, d.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, samples.get(),
                     ALsizei(d.frames * d.channels * sizeof(short)), d.rate);
        if (alGetError() != AL_NO_ERROR) {
            Report("%s: sub-sound %d (%s): the mixer refuses its buffer", label.c_str(), index, name);
            if (pcm.buffer) alDeleteBuffers(1, &pcm.buffer);
            // Puts the rate back to 0, which Decode reads as failure; tried is set again so that
            // the upload is not repeated.
            pcm = Pcm{};
            pcm.tried = true;
            return false;
        }
    }
    return true;
}

namespace {
// *sound stays null on every failure. A sound joins gKit->sounds only when nothing more can fail,
// so the early exits just delete it.
FMOD_RESULT Create(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, FMOD::Sound** sound,
                   bool stream) {
    if (!sound) return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (!gKit || !gKit->initialised) return FMOD_ERR_UNINITIALIZED;
    if (!name) return FMOD_ERR_INVALID_PARAM;
    if (exinfo && exinfo->cbsize != int(sizeof(FMOD_CREATESOUNDEXINFO))) return FMOD_ERR_INVALID_PARAM;
    SoundImpl* s = New<SoundImpl>();
    if (!s) return FMOD_ERR_MEMORY;
    s->mode = mode;
    s->stream = stream || (mode & FMOD_CREATESTREAM);
    if (mode & FMOD_OPENMEMORY_POINT) {
        if (!exinfo || exinfo->length == 0) {
            Delete(s);
            return FMOD_ERR_INVALID_PARAM;
        }
        char label[64];
        snprintf(label, sizeof label, "sample bank in memory (%u bytes)", exinfo->length);
        s->label = label;
        s->bytes = reinterpret_cast<const unsigned char*>(name);
        s->size = exinfo->length;
        // A bank in memory has nothing to stream, even when it came through createStream.
        s->stream = false;
        if (!s->ParseBank()) {
            Delete(s);
            return FMOD_ERR_FILE_BAD;
        }
        s->openState = FMOD_OPENSTATE_READY;
    } else {
        s->label = name;
        s->fromDisc = true;
        // Disc files always open over the next updates: the game never waits on the drive.
        s->read = Disc_Start(name, kBankMaxBytes);
        if (!s->read) {
            Report("%s: no such file on the disc", name);
            Delete(s);
            return FMOD_ERR_FILE_NOTFOUND;
        }
        // Until the read is finished and parsed, Sub answers FMOD_ERR_NOTREADY.
        s->openState = FMOD_OPENSTATE_LOADING;
    }
    gKit->sounds.push_back(s);
    *sound = s;
    return FMOD_OK;
}

SoundImpl* S(FMOD::Sound* s) { return static_cast<SoundImpl*>(s); }
} // namespace

} // namespace soundkit

using namespace soundkit;

namespace FMOD {

FMOD_RESULT System::createStream(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound) {
    return Create(name, mode, exinfo, sound, true);
}

FMOD_RESULT System::createSound(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo, Sound** sound) {
    return Create(name, mode, exinfo, sound, false);
}

// A sub-sound starts from its bank's state, which is then lowered in turn for an ejected disc,
// decoding still queued, or a starving stream.
FMOD_RESULT Sound::getOpenState(FMOD_OPENSTATE* state, unsigned int* percentBuffered, bool* starving) {
    SoundImpl* s = S(this);
    SoundImpl* bank = s->parent ? s->parent : s;
    FMOD_OPENSTATE st = bank->openState;
    FMOD_RESULT result = st == FMOD_OPENSTATE_ERROR ? bank->openResult : FMOD_OK;
    unsigned pct = st == FMOD_OPENSTATE_READY ? 100 : 0;
    bool starve = false;
    // Ejection matters only to a disc bank that streams or has a read; a bank in memory is
    // untouched by it.
    if (st != FMOD_OPENSTATE_ERROR && bank->fromDisc && (bank->stream || bank->read) && Disc_Ejected()) {
        st = FMOD_OPENSTATE_ERROR;
        result = FMOD_ERR_FILE_DISKEJECTED;
        pct = 0;
    } else if (st == FMOD_OPENSTATE_READY && s->parent && s->queued && !WaitForDecoding()) {
        st = FMOD_OPENSTATE_LOADING; // the kit's update takes the worker's decoding when it is done
        pct = 0;
    } else if (st == FMOD_OPENSTATE_READY && s->parent && s->queued) {
        Decoder_Wait(s); // a rendered mix starts the sound in the frame that asks, as if decoded at once
    }
    if (st == FMOD_OPENSTATE_READY && bank->stream && s->parent && StreamStarving()) {
        st = FMOD_OPENSTATE_STREAMING;
        pct = 10;
        starve = true;
    }
    if (state) *state = st;
    if (percentBuffered) *percentBuffered = pct;
    if (starving) *starving = starve;
    return result;
}

FMOD_RESULT Sound::getSubSound(int index, Sound** subsound) {
    if (!subsound) return FMOD_ERR_INVALID_PARAM;
    *subsound = nullptr;
    SoundImpl* s = S(this);
    // Banks nest one level only: a sub-sound has none of its own.
    if (s->parent) return FMOD_ERR_INVALID_PARAM;
    FMOD_RESULT result;
    *subsound = s->Sub(index, &result);
    return result;
}

FMOD_RESULT Sound::getNumSubSounds(int* count) {
    if (!count) return FMOD_ERR_INVALID_PARAM;
    SoundImpl* s = S(this);
    *count = s->parent ? 0 : int(s->entries.size());
    return FMOD_OK;
}

FMOD_RESULT Sound::setMode(FMOD_MODE mode) {
    // Changes this object alone: sub-sounds already handed out keep the mode copied when Sub made
    // them.
    S(this)->mode = mode;
    return FMOD_OK;
}

FMOD_RESULT Sound::getMode(FMOD_MODE* mode) {
    if (!mode) return FMOD_ERR_INVALID_PARAM;
    *mode = S(this)->mode;
    return FMOD_OK;
}

FMOD_RESULT Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority) {
    SoundImpl* s = S(this);
    if (!s->parent) return FMOD_ERR_INVALID_PARAM;
    // Can wait for the worker, since the rate is known only after decoding. The other three values
    // are fixed.
    if (!s->Decode()) return FMOD_ERR_FORMAT;
    if (frequency) *frequency = float(s->pcm.rate);
    if (volume) *volume = 1;
    if (pan) *pan = 0;
    if (priority) *priority = 128;
    return FMOD_OK;
}

FMOD_RESULT Sound::getLength(unsigned int* length, FMOD_TIMEUNIT unit) {
    if (!length) return FMOD_ERR_INVALID_PARAM;
    SoundImpl* s = S(this);
    if (!s->parent) return FMOD_ERR_INVALID_PARAM;
    if (!s->Decode()) return FMOD_ERR_FORMAT;
    // 66150 frames at 44100 Hz give 1500 ms. The product is taken in long long, as 1000 times the
    // frames passes an int after about 49 s at that rate. The rate cannot be 0 once Decode has
    // succeeded.
    if (unit == FMOD_TIMEUNIT_PCM)
        *length = unsigned(s->pcm.frames);
    else if (unit == FMOD_TIMEUNIT_MS)
        *length = unsigned((long long)s->pcm.frames * 1000 / s->pcm.rate);
    else
        return FMOD_ERR_INVALID_PARAM;
    return FMOD_OK;
}

FMOD_RESULT Sound::getName(char* name, int size) {
    if (!name || size < 1) return FMOD_ERR_INVALID_PARAM;
    SoundImpl* s = S(this);
    // A name too long for the buffer is cut to size - 1 characters and still terminated.
    snprintf(name, size_t(size), "%s", s->parent ? s->parent->entries[s->index].name : s->label.c_str());
    return FMOD_OK;
}

// Takes the bank apart from its users inward: channels first, then each sub-sound's decoding,
// buffer and object, then the disc read, the list entry and the bank itself.
FMOD_RESULT Sound::release() {
    SoundImpl* s = S(this);
    if (s->parent || !gKit) return FMOD_ERR_INVALID_PARAM;
    Kit* kit = gKit;
    kit->ForgetSound(s);
    for (int i = 0; i < kit->channelCount; ++i) {
        SoundImpl* playing = kit->channels[i].sound;
        if (kit->channels[i].active && playing && (playing == s || playing->parent == s)) {
            // A channel that belongs to an event instance is ended through the instance, so that
            // the two end together.
            if (kit->channels[i].instance >= 0)
                kit->EndInstance(kit->channels[i].instance);
            else
                kit->EndChannel(i);
        }
    }
    for (SoundImpl* sub : s->subs) {
        if (!sub) continue;
        // The worker's claim on the sub-sound must be dropped before the object is deleted.
        Decoder_Forget(sub);
        // OpenAL refuses to delete a buffer still attached to a source, another reason why the
        // channels were ended first.
        if (sub->pcm.buffer && Output_Live()) alDeleteBuffers(1, &sub->pcm.buffer);
        Delete(sub);
    }
    Disc_Free(s->read);
    for (size_t i = 0; i < kit->sounds.size(); ++i)
        if (kit->sounds[i] == s) {
            kit->sounds.erase(kit->sounds.begin() + long(i));
            // The erase shifts the rest of the list, and a sound is listed only once.
            break;
        }
    Delete(s);
    return FMOD_OK;
}

} // namespace FMOD
