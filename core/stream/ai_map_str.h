// Streamed AI navigation maps (data type 5). The AI map manager resolves the data itself and marks
// the entry resolved; an entry found nowhere is still handed out, without data.
#pragma once
#include "core/stream/stream_data_entry.h"

class AiMapStr : public StreamDataEntry {
  public:
    AiMapStr(u32 key, int prestream, int priority)
        : StreamDataEntry(key, STREAM_TYPE_AIMAP, prestream, 0, priority) {}

    // The live entry with one more reference, or a new one (never prestreamed). Null only when no
    // record is free.
    static AiMapStr* Create(u32 key, int priority);
};
