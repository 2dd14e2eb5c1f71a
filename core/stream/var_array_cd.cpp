#include "core/stream/var_array_cd.h"

VarArrayCd::VarArrayCd(const char*) {}
VarArrayCd::~VarArrayCd() {}
int VarArrayCd::Update() { return 1; }
int VarArrayCd::Find(u32, u32*, u32*, u32*) const { return 0; }
void VarArrayCd::StreamCB(void*) {}
void VarArrayCd::Fail(const char*) {}
