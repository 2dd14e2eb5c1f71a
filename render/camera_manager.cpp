#include "render/camera_manager.h"

void CameraManager::Init(u32, u32, u32, u32) {}
