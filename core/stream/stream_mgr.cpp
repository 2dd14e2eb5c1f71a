#include "core/stream/stream_mgr.h"

#include "host/os/call_log.h"

StreamMgr* StreamMgr::mpInstance = nullptr;
const StreamDataTypeInfo aDataInfo[kStreamDataTypes] = {};
namespace {
IopStreamer* sStreamer = nullptr;
}
bool StreamMgr::Create(u32, u32, const DataTypeInfo*) { return false; }
void StreamMgr::Destroy() { HostCallLog_Add("StreamMgr::Destroy()"); }
IopStreamer* StreamMgr::GetIopStreamer() { return sStreamer; }
void StreamMgr::SetIopStreamer(IopStreamer* s) { sStreamer = s; }
StreamMgrMemory* StreamMgr::GetMemory() { return nullptr; }
int StreamMgr::AddStreamFile(int, const char*, int) { return 0; }
int StreamMgr::RemoveStreamFile(int, int) { return 0; }
int StreamMgr::GetNumStreamFiles() { return 0; }
const StreamFileEntry* StreamMgr::GetStreamFile(int) { return nullptr; }
int StreamMgr::isReady() { return 1; }
int StreamMgr::isIdle() { return 1; }
StreamDataEntry* StreamMgr::FindEntry(u32, int) { return nullptr; }
void StreamMgr::Remove(u32, int) {}
void StreamMgr::Remove(StreamDataEntry*) {}
int StreamMgr::GetNumEntries(u32) { return 0; }
int StreamMgr::GetMaxEntries(int) { return 0; }
void StreamMgr::DelayDelete(StreamDataEntry*) {}
int StreamMgr::FlushDelayedDelete() { return 0; }
int StreamMgr::GetNumDelayed() { return 0; }
void StreamMgr::StreamEntry(StreamDataEntry* e) { e->SetFlag(SDE_NOTFOUND); }
void StreamMgr::SetGameCell(u32, u32) {}
void StreamMgr::StopCellReq() {}
int StreamMgr::IsBlockCellRequests() { return 0; }
int StreamMgr::IsAddCityRequest() { return 1; }
void StreamMgr::PreloadDuplicatedDataHash(u32, const u32*, int) {}
void StreamMgr::SetDiffDataLoading(int) {}
int StreamMgr::IsCellChangePending() { return 0; }
int StreamMgr::IsCellRequests() { return mpInstance ? mpInstance->mvCellRequests : 0; }
void StreamMgr::InitCityMemory(const void*) {}
void StreamMgr::ReleaseCityMemory() {}
void* StreamMgr::LockCityMemory(u32, int, u32) { return nullptr; }
int StreamMgr::UnlockCityMemory() { return 1; }
void StreamMgr::DeletePrestreamedData(int) {}
void StreamMgr::SetDVDErrorCB(DVDErrorCB, void*) {}
void StreamMgr::RegisterKestrelFunctions() {}
int StreamMgr::IsStreamingStats() { return 0; }
void StreamMgr::Update(float) {}
int StreamFileEntry::FindElement(int, u32, u32*, u32*, WiiFile**) const { return 0; }
