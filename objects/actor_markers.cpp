/*
 * Streams in two marker records by name for placing an actor: Request opens the streams, Check
 * picks up the records on later calls, Placement reads one and Cancel ends both.
 */
#include "objects/actor_markers.h"

#include <cmath>

#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/stream/rom_instance_str.h"

void ActorMarkers::Request(u32 startName, u32 endName) {
    // A repeated request keeps the stream already open, even for another name, until Cancel.
    if (startName && !startStr) startStr = RomInstanceStr::Create(startName, 0, 0);
    if (endName && !endStr) endStr = RomInstanceStr::Create(endName, 0, 0);
}

void ActorMarkers::Check() {
    if (startStr && !start) start = startStr->RomInstance();
    if (endStr && !end) end = endStr->RomInstance();
}

void ActorMarkers::Cancel() {
    if (startStr) startStr->Delete(0);
    if (endStr) endStr->Delete(0);
    startStr = endStr = nullptr;
    start = end = nullptr;
}

void ActorMarkers::Placement(const RomInstance* inst, V_t* pos, Mtx_t* m, float* angle) {
    Mtx_Q(m, &inst->rotation);
    *pos = inst->position;
    m->m[3][0] = pos->x;
    m->m[3][1] = pos->y;
    m->m[3][2] = pos->z;
    *angle = std::atan2(m->m[2][2], m->m[2][0]);
}
