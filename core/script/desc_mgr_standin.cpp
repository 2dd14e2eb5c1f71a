// Stand-in: records the calls. Deleted when the descriptor manager lands.
#include "core/script/desc_mgr.h"

#include "host/os/call_log.h"

void DescMgr::LoadFile(const char*, int size, int fileId) {
    HostCallLog_Add("DescMgr::LoadFile(%d bytes, %08x)", size, unsigned(fileId));
}

void DescMgr::AddXML(const char*, int size, int fileId) {
    HostCallLog_Add("DescMgr::AddXML(%d bytes, %08x)", size, unsigned(fileId));
}
