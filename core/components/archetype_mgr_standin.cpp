// Stand-in: records the calls. Deleted when the archetypes land.
#include "core/components/archetype_mgr.h"

#include "host/os/call_log.h"

void ArchetypeMgr::LoadFile(const char*, int size) {
    HostCallLog_Add("ArchetypeMgr::LoadFile(%d bytes)", size);
}

void ArchetypeMgr::ParseFile(const char*, int size) {
    HostCallLog_Add("ArchetypeMgr::ParseFile(%d bytes)", size);
}
