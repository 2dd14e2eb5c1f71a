// The start and end markers a cutscene actor is placed at: placed instances streamed in by name and
// kept until the actor stops (the records live in the streamed data).
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

struct RomInstance;
class RomInstanceStr;

struct ActorMarkers {
    const RomInstance* start = nullptr;
    const RomInstance* end = nullptr;
    RomInstanceStr* startStr = nullptr;
    RomInstanceStr* endStr = nullptr;

    // Asks for the named markers not yet asked for (0: none).
    void Request(u32 startName, u32 endName);
    // Takes the records that have arrived.
    void Check();
    // Drops the streams and the records.
    void Cancel();
    // Every named marker has arrived.
    bool Arrived(u32 startName, u32 endName) const {
        return (!startName || start) && (!endName || end);
    }
    // The marker's place: position, the matrix of its rotation and the facing angle.
    static void Placement(const RomInstance* inst, V_t* pos, Mtx_t* m, float* angle);
};
