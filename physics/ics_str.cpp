#include "physics/ics_str.h"

#include <cstdio>

#include "core/havok_data.h"
#include "physics/havok_physics.h"

IcsStr* IcsStr::Create(u32 key, int prestream, int priority) {
    bool created = false;
    IcsStr* e = CreateEntry<IcsStr>(key, STREAM_TYPE_ICS, prestream, priority, &created);
    if (e && created && e->HasFlag(SDE_DATABASE)) {
        e->SetFlag(SDE_ARRIVED | SDE_RESOLVED | SDE_READY);
        e->Resolve(0);
    }
    return e;
}

IcsStr::~IcsStr() {
    if (mpShape) mpShape->removeReference();
}

void IcsStr::Resolve(int reread) {
    if (reread) {
        // The bytes were read again (in disc order) after the city memory was lent; the shape reads
        // its triangle soups where they lie, so they are turned again. The shape itself stays.
        if (!HasFlag(SDE_RESOLVED) || HasFlag(SDE_DATABASE)) return;
        char name[32];
        std::snprintf(name, sizeof name, "collision shape %08x", mvKey);
        if (!HavokData_Fix(mpData, mvSize, name) && mvSize >= sizeof(HavokDataHeader))
            HavokData_GetHeader(mpData)->shapeCount = 0;
        return;
    }
    if (mpShape) return;
    SetFlag(SDE_RESOLVED | SDE_READY);
    if (!HasFlag(SDE_DATABASE)) {
        // The arrived bytes are in disc order; nothing of a refused block is read.
        char name[32];
        std::snprintf(name, sizeof name, "collision shape %08x", mvKey);
        if (!HavokData_Fix(mpData, mvSize, name)) {
            if (mvSize < sizeof(HavokDataHeader)) return; // no shape at all
            HavokData_GetHeader(mpData)->shapeCount = 0;
        }
    }
    hkVector4 v{};
    hkMatrix3 m{};
    mpShape = HavokPhysics::CreateShapeFromStream(mpData, &v, &m);
    mvCenterOfMass = {{v(0), v(1), v(2)}};
    mvInertia = {{m(0, 0), m(1, 1), m(2, 2)}};
}
