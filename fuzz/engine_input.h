// A fuzz input as loaded data lies (see EngineBytes). Reports are silenced once: they are expected,
// and printing them slows the run.
#pragma once
#include "host/os/os.h"
#include "tests/support/engine_bytes.h"

struct EngineInput : EngineBytes {
    EngineInput(const uint8_t* data, size_t size) : EngineBytes(data, size) {
        static bool quiet = (OSHost_SetReportHook([](const char*) {}), true);
        (void)quiet;
    }
    u8* Bytes() const { return p; }
    u32 Size() const { return size; }
};
