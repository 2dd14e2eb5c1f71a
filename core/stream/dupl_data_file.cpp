#include "core/stream/dupl_data_file.h"

u32 StrDuplFileDataEntry_GetTotalSize(const strDuplFileDataEntry* e) { return e->size & 0xFFFFFF; }
u32 StrDuplFileDataEntry_GetHeaderSize(const strDuplFileDataEntry* e) { return (e->size >> 24) << 5; }
CDuplDataFile::CDuplDataFile(const char*) {}
CDuplDataFile::~CDuplDataFile() {}
int CDuplDataFile::Update() { return 1; }
int CDuplDataFile::OnCellChange(u32, u32) { return 0; }
void CDuplDataFile::OnPreloadCellHash(u32, const u32*, int) {}
bool CDuplDataFile::IsReady() const { return false; }
int CDuplDataFile::FindData(int, u32, u32*, u32*, u32*) const { return 0; }
void CDuplDataFile::StreamCB(void*) {}
