#include "render/gl_texture_mgr.h"

void GLTextureMgr::Create() {}
void GLTextureMgr::Destroy() {}
