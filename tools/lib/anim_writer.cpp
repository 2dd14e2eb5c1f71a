/*
 * Serialises animation records in big-endian order whatever the host's own order. A track writer
 * appends keys to one byte buffer, each filling the same number of words, and puts the header in
 * front only when its bytes are asked for. Finished tracks are then passed to the streamed
 * animation writer, which works out where each will land before it writes the header that refers
 * to them. Both animation forms share that header code and differ only in the reference values
 * they give it.
 */
#include "tools/lib/anim_writer.h"

#include <cmath>
#include <cstring>

#include "anim/anim_key.h"
#include "core/crc32.h"
#include "tools/lib/be_writer.h"

namespace {

// Copies the bit pattern without breaking the aliasing rules, so 1.0f gives 0x3F800000.
uint32_t Bits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}
void PutBE16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

} // namespace

// The key size counts 32-bit words, not bytes, and is fixed here because every key added later is
// padded or cut to it.
AnimTrackWriter::AnimTrackWriter(uint8_t type, uint8_t flags, uint8_t keySize)
    : mType(type), mFlags(flags), mKeySize(keySize ? keySize : uint8_t(AnimKeyType_Words(type))) {}

// Writes exactly mKeySize words: with a size of 3, two words gain a zero and five lose their last
// two.
AnimTrackWriter& AnimTrackWriter::Words(const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < mKeySize; ++i)
        PutBE32(mKeys, i < words.size() ? words[i] : 0);
    ++mNumKeys;
    return *this;
}

AnimTrackWriter& AnimTrackWriter::Key(float time, const std::vector<float>& values) {
    std::vector<uint32_t> w{Bits(time)};
    for (float v : values)
        w.push_back(Bits(v));
    return Words(w);
}

AnimTrackWriter& AnimTrackWriter::KeyQ16(float time, int16_t x, int16_t y, int16_t z, int16_t w) {
    std::vector<uint8_t> rec;
    PutBE32(rec, Bits(time));
    for (int16_t c : {x, y, z, w})
        PutBE16(rec, uint16_t(c));
    // Time and components take 12 bytes; resizing to the track's key size keeps all records
    // equally far apart.
    rec.resize(4u * mKeySize, 0);
    mKeys.insert(mKeys.end(), rec.begin(), rec.end());
    ++mNumKeys;
    return *this;
}

AnimTrackWriter& AnimTrackWriter::KeyQ8(float time, int8_t x, int8_t y, int8_t z, int8_t w) {
    std::vector<uint8_t> rec;
    PutBE32(rec, Bits(time));
    for (int8_t c : {x, y, z, w})
        rec.push_back(uint8_t(c));
    rec.resize(4u * mKeySize, 0);
    mKeys.insert(mKeys.end(), rec.begin(), rec.end());
    ++mNumKeys;
    return *this;
}

// Unlike the other packed keys this one has no time word: its eight bytes end with the step.
AnimTrackWriter& AnimTrackWriter::KeyQ14(int16_t x, int16_t y, int16_t z, uint8_t wHigh, uint8_t step) {
    std::vector<uint8_t> rec;
    for (int16_t c : {x, y, z})
        PutBE16(rec, uint16_t(c));
    rec.push_back(wHigh);
    rec.push_back(step);
    rec.resize(4u * mKeySize, 0);
    mKeys.insert(mKeys.end(), rec.begin(), rec.end());
    ++mNumKeys;
    return *this;
}

AnimTrackWriter& AnimTrackWriter::KeyQ14(uint8_t step, const Q_t& q) {
    const auto pack = [](float f) {
        // Clamping comes before scaling so that the result fits in 16 bits: 1.5 packs to 32767,
        // the same as 1.0.
        return int(std::lround(std::fmax(-1.0f, std::fmin(1.0f, f)) * 32767.0f));
    };
    // Only 14 bits of w are kept. For w = 1, 32767 (0x7FFF) becomes 0x7FFC: the high byte is 0x7F,
    // and x, y and z each receive the bits 11.
    const int w = pack(q.w) & ~3;
    // Clearing the low bits rounds downwards, so -32767 becomes -32768, which still fits in an
    // int16_t.
    const auto withBits = [](int c, int bits) { return int16_t((c & ~3) | (bits & 3)); };
    return KeyQ14(withBits(pack(q.x), w >> 6), withBits(pack(q.y), w >> 4), withBits(pack(q.z), w >> 2),
                  uint8_t(w >> 8), step);
}

// The stored order differs from the parameter order, with rumbleB ahead of rumbleA. The record has
// nine words, so a track with a smaller key size loses the message first.
AnimTrackWriter& AnimTrackWriter::Note(float time, uint32_t flags, uint32_t function, uint32_t sound,
                                       uint32_t message, uint32_t archetype, float rumbleA, float rumbleB,
                                       float timeScale) {
    return Words({Bits(time), Bits(rumbleB), Bits(rumbleA), Bits(timeScale), flags, sound, archetype,
                  function, message});
}

AnimTrackWriter& AnimTrackWriter::CountOverride(uint16_t count) {
    mCountOverride = count;
    return *this;
}

std::vector<uint8_t> AnimTrackWriter::Bytes() const {
    std::vector<uint8_t> out{mType, mKeySize, mFlags, mChannel};
    // Any negative override means none, which lets 0 be stored as a count. The override changes
    // this field alone; all keys written still follow.
    PutBE16(out, uint16_t(mCountOverride >= 0 ? mCountOverride : int(mNumKeys)));
    PutBE16(out, 0);
    out.insert(out.end(), mKeys.begin(), mKeys.end());
    return out;
}

// Hashes the types as stored bytes, high byte first, so the result depends on their order but not
// on the host.
uint32_t AnimW_BoneTypesHash(const std::vector<uint16_t>& types) {
    std::vector<uint8_t> be;
    for (uint16_t t : types)
        PutBE16(be, t);
    return Cinder::Private::Crc32Update(0xFFFFFFFFu, be.data(), be.size(), false);
}

std::vector<uint8_t> AnimW_BoneArray(const std::vector<BoneW>& bones, const std::vector<MarkerW>& markers,
                                     uint16_t boneCapacity, uint8_t markerCapacity, uint32_t hashOverride) {
    const uint16_t cap = boneCapacity ? boneCapacity : uint16_t(bones.size());
    const uint8_t mcap = markerCapacity ? markerCapacity : uint8_t(markers.size());
    std::vector<uint16_t> types;
    for (const BoneW& b : bones)
        types.push_back(b.type);
    BeWriter w;
    w.U16(cap);
    w.U16(uint16_t(bones.size()));
    w.U8(mcap);
    w.U8(uint8_t(markers.size()));
    w.U16(0);
    // Zero selects the computed hash, which covers the bones given and not the spare slots up to
    // the capacity.
    w.U32(hashOverride ? hashOverride : AnimW_BoneTypesHash(types));
    for (size_t i = 0; i < cap; ++i) {
        // Slots past the given bones are filled with the defaults: identity rotation, unit scale
        // and parent 0xFF. Each record takes 44 bytes, ten floats and four bytes.
        const BoneW b = i < bones.size() ? bones[i] : BoneW{};
        for (float f :
             {b.rot.x, b.rot.y, b.rot.z, b.rot.w, b.pos.x, b.pos.y, b.pos.z, b.scale.x, b.scale.y, b.scale.z})
            w.F32(f);
        w.U8(b.parent);
        w.U8(0);
        w.U16(b.type);
    }
    for (size_t j = 0; j < mcap; ++j) {
        const MarkerW m = j < markers.size() ? markers[j] : MarkerW{};
        for (float f : {m.rot.x, m.rot.y, m.rot.z, m.rot.w, m.pos.x, m.pos.y, m.pos.z})
            w.F32(f);
        w.U8(m.parent);
        w.U8(m.id);
        w.U16(0);
    }
    return w.Take();
}

std::vector<uint8_t> AnimW_Limbs(const std::vector<LimbW>& limbs, const uint32_t meshKeys[3]) {
    BeWriter w;
    w.U16(0);
    w.U16(uint16_t(limbs.size()));
    for (int i = 0; i < 3; ++i)
        w.U32(meshKeys[i]);
    for (const LimbW& l : limbs) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                w.F32(l.mtx.m[r][c]);
        w.U32(0);
        w.U32(l.meshKey);
        w.U16(l.bone);
        w.U8(l.selection);
        // Pads the limb record to 80 bytes: 64 for the matrix, 8 for the two words, 3 for bone and
        // selection, then these 5.
        w.Zeros(5);
    }
    return w.Take();
}

namespace {

// The fixed part is 216 bytes: 64 zeros, six words and 64 two-byte types. AnimW_SkelAnimStreamed
// relies on this size, so a field added here must be counted there too.
std::vector<uint8_t> Header(const SkelAnimW& a, const std::vector<uint32_t>& refs, uint32_t notes) {
    std::vector<uint16_t> types;
    for (const auto& s : a.slots)
        types.push_back(s.boneType);
    BeWriter w;
    w.Zeros(64);
    w.F32(a.start);
    w.F32(a.end);
    // Here the value for no override is 0xFFFFFFFF rather than zero, so a slot count of 0 can be
    // forced.
    w.U32(a.slotCountOverride != 0xFFFFFFFFu ? a.slotCountOverride : uint32_t(a.slots.size()));
    w.U32(0);
    w.U32(notes);
    w.U32(a.hashOverride ? a.hashOverride : AnimW_BoneTypesHash(types));
    for (size_t i = 0; i < 64; ++i)
        w.U16(i < types.size() ? types[i] : 0);
    for (uint32_t r : refs)
        w.U32(r);
    return w.Take();
}

} // namespace

std::vector<uint8_t> AnimW_SkelAnimDataset(const SkelAnimW& a) {
    std::vector<uint32_t> refs;
    for (const auto& s : a.slots)
        for (int r : {s.pos, s.rot, s.scale})
            refs.push_back(uint32_t(r));
    return Header(a, refs, uint32_t(a.notes));
}

std::vector<uint8_t> AnimW_SkelAnimStreamed(const SkelAnimW& a,
                                            const std::vector<std::vector<uint8_t>>& tracks) {
    // Each slot adds three 4-byte references, so two slots put the first track at 216 + 24 = 240.
    const size_t headerSize = 216 + 12 * a.slots.size();
    std::vector<uint32_t> offsets;
    size_t at = headerSize;
    for (const auto& t : tracks) {
        offsets.push_back(uint32_t(at));
        // Rounds up to a multiple of four, so a 22-byte track moves the next one on by 24.
        at += (t.size() + 3) & ~size_t(3);
    }
    // An index past the end of the track list throws from at() instead of yielding a bad offset.
    const auto off = [&](int i) { return i < 0 ? 0xFFFFFFFFu : offsets.at(size_t(i)); };
    std::vector<uint32_t> refs;
    for (const auto& s : a.slots)
        for (int r : {s.pos, s.rot, s.scale})
            refs.push_back(off(r));
    uint32_t notes = off(a.notes);
    // Shifts apply after the offsets are resolved. Reference 4 is slot 1's rotation (3 * 1 + 1),
    // and a negative byte count moves an offset back through unsigned wraparound.
    for (const SkelAnimW::RefShift& m : a.refShifts)
        (m.ref < 0 ? notes : refs.at(size_t(m.ref))) += uint32_t(m.bytes);
    std::vector<uint8_t> out = Header(a, refs, notes);
    for (const auto& t : tracks) {
        out.insert(out.end(), t.begin(), t.end());
        // This padding must match the rounding used for the offsets above, or later tracks would
        // not start where their references point.
        out.resize((out.size() + 3) & ~size_t(3), 0);
    }
    return out;
}
