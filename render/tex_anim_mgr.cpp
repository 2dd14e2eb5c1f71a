#include "render/tex_anim_mgr.h"

void TexAnimMgr::AddTexRom(TexRom*) {}
void TexAnimMgr::RemoveTexRom(unsigned int) {}
