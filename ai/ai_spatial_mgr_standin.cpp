#include "ai/ai_spatial_mgr.h"

namespace {
bool sbEnemy = false;
V_t svEnemy{};
} // namespace

bool AiSpatialMgr::IsPositionClearOfEnemies(const V_t* pos, float radius, unsigned) {
    if (!sbEnemy || !pos) return true;
    const float dx = pos->x - svEnemy.x, dy = pos->y - svEnemy.y, dz = pos->z - svEnemy.z;
    return dx * dx + dy * dy + dz * dz > radius * radius;
}

void AiSpatialMgr::SetEnemyForTest(const V_t* pos) {
    sbEnemy = pos != nullptr;
    if (pos) svEnemy = *pos;
}

int AiVoManager::IsVoPlaying(const V_t*) {
    return 0;
}
