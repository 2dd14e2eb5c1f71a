// Streamed textures (data type 3): a texture record whose 128-byte header is followed by its image,
// registered with the graphics layer while it is resolved and not suspended.
#pragma once
#include "core/stream/stream_data_entry.h"

struct TexRom;

class TexRomStr : public StreamDataEntry {
  public:
    TexRomStr(u32 key, int prestream, int priority)
        : StreamDataEntry(key, STREAM_TYPE_TEXTURE, prestream, 0, priority) {}
    ~TexRomStr() override;

    // The live entry of the key with one more reference (or the prestream hold), or a new one; null
    // when the texture is found nowhere or no record is free. A database-owned texture is ready at
    // once.
    static TexRomStr* Create(u32 key, int prestream, int priority);

    void Resolve(int reread) override;
    void OnSuspend() override;
    void OnResume() override;
    void OnFlushData() override;

    TexRom* Texture() const { return static_cast<TexRom*>(mpData); }

  private:
    // Checks the arrived header, turns it to host order and points it at its image and palette.
    void FixData();
};
