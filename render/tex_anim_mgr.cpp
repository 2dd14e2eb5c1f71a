#include "render/tex_anim_mgr.h"

void TexAnimMgr::AddTexRom(TexRom*) {}
void TexAnimMgr::RemoveTexRom(unsigned int) {}
void TexAnimMgr::Create() {}
void TexAnimMgr::Destroy() {}
