#include "render/ext_light_mgr.h"

void ExtLightMgr::Create() {}
void ExtLightMgr::Destroy() {}
void ExtLightMgr::AddMesh(Mesh3dStr*) {}
void ExtLightMgr::RemoveMesh(Mesh3dStr*) {}
