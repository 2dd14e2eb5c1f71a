// The sound kit's files (docs/sound-kit.md): event projects (".fev") and sample banks (".fsb" and
// the raw banks), big-endian like every file of the disc.
#pragma once

namespace soundkit {

// Sample bank: header, then one entry per sub-sound; each sub-sound's bytes are a whole WAV,
// FLAC or Ogg Vorbis file inside the bank.
constexpr char kBankMagic[4] = {'Z', 'S', 'B', 'K'};
constexpr unsigned kBankVersion = 1;
constexpr unsigned kBankHeaderSize = 16; // magic, version, count, reserved
constexpr unsigned kBankEntrySize = 32;  // offset, length, name[24]
constexpr unsigned kBankNameSize = 24;
// The largest bank the kit reads: it holds a bank whole in memory, and the console's banks fit in
// its 88 MB; a longer file is a damaged one, refused before its memory is taken.
constexpr unsigned kBankMaxBytes = 256u << 20;

// Event project: header, then the categories, banks, groups, events and parameters in that order.
constexpr char kProjectMagic[4] = {'Z', 'E', 'V', 'P'};
constexpr unsigned kProjectVersion = 1;
constexpr unsigned kProjectHeaderSize = 48; // magic, version, name[16], five counts, reserved
constexpr unsigned kProjectNameSize = 16;
constexpr unsigned kCategorySize = 20;  // name[16], volume
constexpr unsigned kBankNameRecordSize = 32; // file name[32]
constexpr unsigned kGroupSize = 28;     // name[16], bank, first event, event count
constexpr unsigned kEventSize = 68;     // see docs/sound-kit.md
constexpr unsigned kParameterSize = 40; // name[16], min, max, initial, effect, at min, at max

enum EventFlags : unsigned { kEvent3D = 1, kEventLoop = 2 };
enum ParameterEffect : unsigned { kEffectNone = 0, kEffectVolume = 1, kEffectPitch = 2 };

} // namespace soundkit
