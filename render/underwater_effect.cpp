/*
 * Draws the screen's own image back over itself through a grid of triangles whose texture
 * coordinates move a little on each update, so the picture ripples. The constructor builds
 * positions, indices and random rates once; Update then rewrites the texture coordinates, and
 * Render queues RenderCB, which does the GL work when the queue reaches it. One instance is shared
 * through spThis.
 */
#include "render/underwater_effect.h"

#include <algorithm>
#include <cmath>

#include "core/boot_wii.h"
#include "core/eng_math.h"
#include "core/heap.h"
#include "render/gl/wiigl.h"
#include "render/render_mgr.h"

UnderwaterEffect* UnderwaterEffect::spThis = nullptr;

UnderwaterEffect* UnderwaterEffect::Create() {
    if (!spThis) spThis = new UnderwaterEffect();
    return spThis;
}

void UnderwaterEffect::Destroy() {
    delete spThis;
    spThis = nullptr;
}

UnderwaterEffect::UnderwaterEffect() {
    mpPositions = static_cast<f32*>(_Mem_AllocAlign(sizeof(f32) * 3 * kVertices, ALIGN_32));
    mpTexCoords = static_cast<f32*>(_Mem_AllocAlign(sizeof(f32) * 2 * kVertices, ALIGN_32));
    mpOffsets = static_cast<f32*>(_Mem_AllocAlign(sizeof(f32) * 2 * kVertices, ALIGN_32));
    mpIndices = static_cast<u16*>(_Mem_AllocAlign(sizeof(u16) * kIndices, ALIGN_32));
    // 16 points span 15 cells, so column 15 lands on ORTHO_W and the grid reaches the far edges.
    mfCellW = ORTHO_W / float(kColumns - 1);
    mfCellH = ORTHO_H / float(kRows - 1);
    if (!mpPositions || !mpTexCoords || !mpOffsets || !mpIndices) return;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i) {
            const int k = j * kColumns + i;
            mpPositions[k * 3] = float(i) * mfCellW;
            mpPositions[k * 3 + 1] = float(j) * mfCellH;
            mpPositions[k * 3 + 2] = 0;
            mpTexCoords[k * 2] = float(i) / float(kColumns - 1);
            // v runs against y: row 0 gets 1 and row 11 gets 0.
            mpTexCoords[k * 2 + 1] = 1.0f - float(j) / float(kRows - 1);
        }
    int n = 0;
    for (int j = 0; j < kRows - 1; ++j)
        for (int i = 0; i < kColumns - 1; ++i) {
            const u16 k = u16(j * kColumns + i);
            // Two triangles per cell sharing a diagonal; cell 0 gives 0, 16, 1 and 1, 16, 17.
            const u16 tri[6] = {k, u16(k + kColumns), u16(k + 1), u16(k + 1), u16(k + kColumns),
                                u16(k + kColumns + 1)};
            for (u16 v : tri)
                mpIndices[n++] = v;
        }
    for (int k = 0; k < kVertices; ++k) {
        // A remainder of 0 to 100 becomes a rate from -1 to 1.
        mpOffsets[k * 2] = 0.02f * float(eng::rand() % 101 - 50);
        mpOffsets[k * 2 + 1] = 0.02f * float(eng::rand() % 101 - 50);
    }
}

UnderwaterEffect::~UnderwaterEffect() {
    Mem_Free(mpPositions);
    Mem_Free(mpTexCoords);
    Mem_Free(mpOffsets);
    Mem_Free(mpIndices);
}

void UnderwaterEffect::Update(float dt) {
    if (!mpTexCoords || !mpOffsets) return;
    mfTime += dt;
    const float pi = 3.14159265f;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i) {
            const int k = j * kColumns + i;
            const float ox = mpOffsets[k * 2], oy = mpOffsets[k * 2 + 1];
            // Starts from the undisturbed grid each time, so the shifts never add up over the
            // frames.
            float u = float(i) / float(kColumns - 1), v = 1.0f - float(j) / float(kRows - 1);
            // The swing lies between 0.0005 and 0.0045 of the texture; its size comes from one
            // offset and its rate from the other.
            u += (0.002f * oy + 0.0025f) * std::cos(pi * ox * mfTime);
            v += (0.002f * ox + 0.0025f) * std::sin(pi * oy * mfTime);
            // Keeps points on the border from sampling outside the copied frame.
            mpTexCoords[k * 2] = std::clamp(u, 0.0f, 1.0f);
            mpTexCoords[k * 2 + 1] = std::clamp(v, 0.0f, 1.0f);
        }
}

void UnderwaterEffect::Render() {
    RenderObj_AddCB(12, 0, RenderCB, this, nullptr, 0.0f);
}

void UnderwaterEffect::RenderCB(void* arg) {
    auto* e = static_cast<UnderwaterEffect*>(arg);
    // The effect may have been destroyed after it was queued, so the pointer is compared before
    // anything is read through it.
    if (e != spThis || !e->mpPositions || !e->mpIndices) return;
    GL_PushOrtho();
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glEffectResetFrameBufferEXT();
    glEffectAcquireFameBufferEXT();
    glDepthMask(0);
    glColor3f(1, 1, 1);
    glVertexPointer(3, 0, 0, e->mpPositions);
    glTexCoordPointer(2, 0, 0, e->mpTexCoords);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glDrawElements(GX_TRIANGLES, (unsigned long)e->mnIndexCount, 0, e->mpIndices);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDepthMask(1);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    GL_PopOrtho();
}
