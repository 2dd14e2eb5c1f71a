// Writes animation data as the engine loads it (big-endian): key records and tracks of every key
// type, note tracks, bone sets (skeletons with markers), limb tables, and skeletal animations in
// their data-set form (track references are element indices) and their streamed form (byte
// offsets, the tracks following in the same block).
#pragma once
#include <cstdint>
#include <vector>

#include "core/math_types.h"

class BeWriter;

class AnimTrackWriter {
  public:
    // keySize 0: the words the key type's evaluator reads.
    explicit AnimTrackWriter(uint8_t type, uint8_t flags = 0, uint8_t keySize = 0);

    // A record of 32-bit words (floats and keys given as their bits), padded with zeros.
    AnimTrackWriter& Words(const std::vector<uint32_t>& words);
    // Word 0 the time, then float words.
    AnimTrackWriter& Key(float time, const std::vector<float>& values);
    AnimTrackWriter& KeyV(float time, const V_t& v) { return Key(time, {v.x, v.y, v.z}); }
    AnimTrackWriter& KeyQ(float time, const Q_t& q) { return Key(time, {q.x, q.y, q.z, q.w}); }
    // Packed rotations: components given as the stored integers.
    AnimTrackWriter& KeyQ16(float time, int16_t x, int16_t y, int16_t z, int16_t w);
    AnimTrackWriter& KeyQ8(float time, int8_t x, int8_t y, int8_t z, int8_t w);
    // Bytes 0-7 as stored: x, y, z (their low two bits carry w's bits 7-2), w's high byte, time step.
    AnimTrackWriter& KeyQ14(int16_t x, int16_t y, int16_t z, uint8_t wHigh, uint8_t step);
    // A rotation packed into a KeyLinQ14 (w's low bits into x, y and z).
    AnimTrackWriter& KeyQ14(uint8_t step, const Q_t& q);
    AnimTrackWriter& Note(float time, uint32_t flags, uint32_t function = 0, uint32_t sound = 0,
                          uint32_t message = 0, uint32_t archetype = 0, float rumbleA = 0, float rumbleB = 0,
                          float timeScale = 0);

    // The fourth header byte: the channel of a placed camera's track (1 eye, 2 orientation).
    AnimTrackWriter& Channel(uint8_t channel) {
        mChannel = channel;
        return *this;
    }
    // A stored key count other than the keys written (malformed fixtures).
    AnimTrackWriter& CountOverride(uint16_t count);
    size_t NumKeys() const { return mNumKeys; }
    std::vector<uint8_t> Bytes() const;

  private:
    uint8_t mType, mFlags, mKeySize;
    uint8_t mChannel = 0;
    size_t mNumKeys = 0;
    int mCountOverride = -1;
    std::vector<uint8_t> mKeys;
};

struct BoneW {
    Q_t rot = {0, 0, 0, 1};
    V_t pos = {};
    V_t scale = {{1, 1, 1}};
    uint8_t parent = 0xFF;
    uint16_t type = 0;
};

struct MarkerW {
    Q_t rot = {0, 0, 0, 1};
    V_t pos = {};
    uint8_t parent = 0;
    uint8_t id = 0;
};

// The bone-types hash of a layout: the name key of the big-endian 16-bit types.
uint32_t AnimW_BoneTypesHash(const std::vector<uint16_t>& types);

// Capacities 0: the counts. hashOverride (malformed fixtures): stored instead of the types' hash.
std::vector<uint8_t> AnimW_BoneArray(const std::vector<BoneW>& bones,
                                     const std::vector<MarkerW>& markers = {}, uint16_t boneCapacity = 0,
                                     uint8_t markerCapacity = 0, uint32_t hashOverride = 0);

struct LimbW {
    Mtx_t mtx;
    uint32_t meshKey = 0;
    uint16_t bone = 0;
    uint8_t selection = 1;
};
std::vector<uint8_t> AnimW_Limbs(const std::vector<LimbW>& limbs, const uint32_t meshKeys[3]);

// Track references are indices into the track list handed to the form's writer (-1 none).
struct SkelAnimW {
    struct Slot {
        int pos = -1, rot = -1, scale = -1;
        uint16_t boneType = 0;
    };
    float start = 0, end = 0;
    std::vector<Slot> slots;
    int notes = -1;
    uint32_t slotCountOverride = 0xFFFFFFFFu; // malformed fixtures
    uint32_t hashOverride = 0;                // malformed fixtures: stored instead of the types' hash
    // Streamed form, malformed fixtures: bytes added to one reference's track offset (reference
    // 3 * slot + 0 position, 1 rotation, 2 scale; -1 the note track).
    struct RefShift {
        int ref;
        int32_t bytes;
    };
    std::vector<RefShift> refShifts;
};

// Data-set form: the references stored as they are (element indices of the set's tracks).
std::vector<uint8_t> AnimW_SkelAnimDataset(const SkelAnimW& anim);
// Streamed form: the tracks follow the record, references become their byte offsets.
std::vector<uint8_t> AnimW_SkelAnimStreamed(const SkelAnimW& anim,
                                            const std::vector<std::vector<uint8_t>>& tracks);
