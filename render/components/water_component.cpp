/*
 * Simulates a water surface as a grid of heights and draws it as one indexed triangle list in up
 * to two blended passes. Init sizes the grid and its arrays and clears the inert flag last;
 * stepping, drops and rendering do nothing while it is set. Update cuts frame time into fixed
 * steps, and each step overwrites the older height grid, copies the heights into the vertex
 * positions and swaps the two grids. Render draws at once or queues callbacks, and brings normals
 * and reflection data up to date only when the reflection is to be drawn.
 */
#include "render/components/water_component.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/components/persistence_words.h"
#include "core/components/component_container.h"
#include "core/geometry.h"
#include "core/matrix.h"
#include "core/eng_math.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "render/camera_manager.h"
#include "core/components/block_component.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"
#include "render/tex_rom_str.h"

namespace {

// Seventeen four-byte fields and a 16-byte colour make up the 84-byte block. The constructor and
// the factory repeat the count of 18.
const ComponentStructDescEntry aWaterComponentStructDesc[18] = {
    BLOCK_ROW(WaterParams, isactive, CFT_WORD),         BLOCK_ROW(WaterParams, createmessage, CFT_WORD),
    BLOCK_ROW(WaterParams, destroymessage, CFT_WORD),   BLOCK_ROW(WaterParams, sizex, CFT_FLOAT),
    BLOCK_ROW(WaterParams, sizez, CFT_FLOAT),           BLOCK_ROW(WaterParams, cellsize, CFT_FLOAT),
    BLOCK_ROW(WaterParams, wavespeed, CFT_FLOAT),       BLOCK_ROW(WaterParams, damping, CFT_FLOAT),
    BLOCK_ROW(WaterParams, leftfixed, CFT_WORD),        BLOCK_ROW(WaterParams, rightfixed, CFT_WORD),
    BLOCK_ROW(WaterParams, topfixed, CFT_WORD),         BLOCK_ROW(WaterParams, bottomfixed, CFT_WORD),
    BLOCK_ROW(WaterParams, dropinterval, CFT_FLOAT),    BLOCK_ROW(WaterParams, dropheight, CFT_FLOAT),
    BLOCK_ROW(WaterParams, reserved56, CFT_FLOAT),      BLOCK_ROW(WaterParams, reflecttexture, CFT_WORD),
    BLOCK_ROW(WaterParams, refractstrength, CFT_FLOAT), BLOCK_ROW(WaterParams, watercolor, CFT_COLOR4),
};

// Infinity is greater than 0, so the finite test is needed to keep it out of the grid arithmetic.
bool Positive(float v) {
    return std::isfinite(v) && v > 0;
}

} // namespace

WaterComponent::WaterComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aWaterComponentStructDesc, 18) {}

WaterComponent::~WaterComponent() {
    // Gives back the one reference taken in Init.
    if (mpReflection) mpReflection->Delete(0);
}

void WaterComponent::Init() {
    // the streamer brings the reflection texture; the pass waits until its entry is ready
    if (mpReflection) mpReflection->Delete(0);
    mpReflection = mParams.reflecttexture ? TexRomStr::Create(mParams.reflecttexture, 0, 0) : nullptr;
    // Set before the checks, so either early return leaves an inert component with an empty grid.
    mbInert = true;
    mfAccum = mfDropTimer = 0;
    mnX = mnZ = 0;
    mIndices.clear();
    const WaterParams& p = mParams;
    if (!Positive(p.sizex) || !Positive(p.sizez) || !Positive(p.cellsize) || !std::isfinite(p.wavespeed) ||
        !std::isfinite(p.damping) || !std::isfinite(p.dropheight) || !std::isfinite(p.dropinterval)) {
        OSReport("WaterComponent: sizes and cell size must be positive numbers; the water is left out\n");
        return;
    }
    // Rounds the number of cells up, then adds one for the closing point: 10.5 wide with cells of
    // 1 gives 11 cells and 12 points, while exactly 10 gives 11 points. Doubles let the range be
    // tested before the conversion to int.
    const double nx = std::floor((double(p.sizex) + p.cellsize - 0.001) / p.cellsize) + 1;
    const double nz = std::floor((double(p.sizez) + p.cellsize - 0.001) / p.cellsize) + 1;
    // 16-bit indices: the grid, borders included, must stay under 65536 points
    if (nx < 2 || nz < 2 || (nx + 1) * (nz + 1) > 65535.0) {
        OSReport("WaterComponent: a grid of %.0f x %.0f points is out of range; the water is left out\n", nx, nz);
        return;
    }
    mnX = int(nx), mnZ = int(nz);
    // The spacing is fitted to the size, so the cell size is only a guide: 10.5 over 11 cells
    // gives about 0.955.
    mfDx = p.sizex / float(mnX - 1);
    mfDz = p.sizez / float(mnZ - 1);
    float x0 = -0.5f * p.sizex, z0 = -0.5f * p.sizez;
    // The outermost points are never stepped and stay at height 0. A fixed side is that still rim
    // itself; a free side gets an extra rim one cell outside, so its visible edge can move. Left
    // and bottom rims also shift the origin, as column 0 and row 0 lie there.
    if (!p.leftfixed) x0 -= mfDx, ++mnX;
    if (!p.rightfixed) ++mnX;
    if (!p.topfixed) ++mnZ;
    if (!p.bottomfixed) z0 -= mfDz, ++mnZ;

    const int n = mnX * mnZ;
    for (auto& h : mHeights)
        h.assign(size_t(n), 0.0f);
    // Taken after the assignments, which may move the vectors' storage.
    mpH = mHeights[0].data();
    mpP = mHeights[1].data();
    // Upright normals suit still water, and the rim keeps them because CalcSurfaceNormals skips
    // it.
    mNormals.assign(size_t(n), V_t{{0, 1, 0}});
    mPositions.resize(size_t(n));
    mColours.assign(size_t(n) * 4, 255);
    mTexCoords.assign(size_t(n) * 2, 0.0f);
    for (int i = 0; i < mnZ; ++i)
        for (int j = 0; j < mnX; ++j)
            mPositions[size_t(i * mnX + j)] = V_t{{x0 + float(j) * mfDx, 0, z0 + float(i) * mfDz}};
    for (int i = 0; i < mnZ - 1; ++i) {
        // Cells that touch the extra rim of a free side lie outside the rectangle and get no
        // triangles.
        if ((i == 0 && !p.bottomfixed) || (i == mnZ - 2 && !p.topfixed)) continue;
        for (int j = 0; j < mnX - 1; ++j) {
            if ((j == 0 && !p.leftfixed) || (j == mnX - 2 && !p.rightfixed)) continue;
            const u16 v = u16(i * mnX + j), up = u16(v + mnX);
            // Two triangles share the diagonal: with 5 columns, point 6 gives 6, 11, 7 and 7, 11,
            // 12.
            mIndices.insert(mIndices.end(), {v, up, u16(v + 1), u16(v + 1), up, u16(up + 1)});
        }
    }
    mbInert = false;
}

void WaterComponent::Drop(int row, int col, float height) {
    // The rim must stay still, and Step reads neighbours on all four sides, so only interior
    // points take a drop.
    if (mbInert || row < 1 || col < 1 || row > mnZ - 2 || col > mnX - 2) return;
    // The height goes into the previous grid, which Step subtracts, so it acts as a push: on still
    // water with damping 1, a drop of 0.1 makes the next height -0.1.
    mpP[row * mnX + col] += height;
}

void WaterComponent::Step() {
    // The distance a wave travels in one step, in cells: a speed of 6 with a spacing of 0.5 gives
    // 0.2.
    const float k = mParams.wavespeed * kStep / mfDx;
    // beyond the stability limit, h <= dx / (c sqrt 2), the surface is left alone (the time still
    // passes); a speed below zero never meets it, a speed of zero always does
    const float c = mParams.wavespeed;
    // With a spacing of 0.5 the highest speed that still moves the surface is about 21.2.
    if (!(c == 0.0f || (c > 0.0f && c * std::sqrt(2.0f) * kStep <= mfDx))) return;
    ++mnSteps;
    mfDropTimer += kStep;
    // An interval of 0 or less is passed on each step, which gives a drop per step.
    if (mfDropTimer > mParams.dropinterval) {
        mfDropTimer = 0;
        // a grid without interior points takes no drops
        if (mnX > 2 && mnZ > 2) {
            // The remainder plus 1 lands on interior columns only: 12 columns give 1 to 10. The
            // unsigned cast keeps a negative random number from giving a negative column.
            const int col = 1 + int(u32(eng::rand()) % u32(mnX - 2)); // the column is drawn first
            const int row = 1 + int(u32(eng::rand()) % u32(mnZ - 2));
            Drop(row, col, mParams.dropheight);
        }
    }
    const float k2 = k * k;
    for (int i = 1; i <= mnZ - 2; ++i)
        for (int j = 1; j <= mnX - 2; ++j) {
            const int v = i * mnX + j;
            // Twice the current height less the previous one carries the motion on, and the
            // neighbour terms pull the point toward their average. A level patch at 0.5 in both
            // grids stays at 0.5 before damping.
            float h = (k2 * (mpH[v + mnX] + mpH[v - mnX] + mpH[v - 1] + mpH[v + 1]) + (2 - 4 * k2) * mpH[v] - mpP[v]) *
                      mParams.damping;
            h = std::clamp(h, -1.0f, 1.0f);
            // The previous height is read only at its own point, so it can be overwritten in place
            // without a third grid.
            mpP[v] = h;
            mPositions[size_t(v)].y = h;
        }
    // The grid just filled becomes the current one, and the old current one serves as the previous
    // one in the next step.
    std::swap(mpH, mpP);
}

void WaterComponent::Update(float dt) {
    // the container's world matrix, as every component brings it up to date: the water may be all it has
    Component::Update(dt);
    if (mbInert) return;
    // A frame longer than a second takes a second's steps: a huge one (a script's time scale) would never end.
    mfAccum = std::min(mfAccum + dt, 1.0f);
    // A frame of 0.04 seconds from an empty accumulator takes two steps and leaves about 0.0067
    // for the next frame, so the wave speed does not follow the frame rate.
    while (mfAccum >= kStep) {
        Step();
        mfAccum -= kStep;
        mbNormalsStale = true;
    }
}

void WaterComponent::CalcSurfaceNormals() {
    for (int i = 1; i <= mnZ - 2; ++i)
        for (int j = 1; j <= mnX - 2; ++j) {
            const int v = i * mnX + j;
            // The slope is taken across both neighbours, hence the division by two spacings. With
            // 0.2 on the left, 0 on the right and a spacing of 0.5, x is 0.2 and the normal leans
            // toward the lower side.
            V_t n{{(mpH[v - 1] - mpH[v + 1]) / (2 * mfDx), 1, (mpH[v - mnX] - mpH[v + mnX]) / (2 * mfDz)}};
            V_Norm(&n);
            mNormals[size_t(v)] = n;
        }
}

void WaterComponent::CalcReflectionMap(const V_t* eye) {
    // The normals are worked out here, not after each step: nothing but the reflection reads them, so
    // water that is not drawn need not follow its waves with them.
    if (mbNormalsStale) CalcSurfaceNormals();
    mbNormalsStale = false;
    const int n = mnX * mnZ;
    for (int k = 0; k < n; ++k) {
        const V_t& nrm = mNormals[size_t(k)];
        V_t v;
        // Points from the vertex to the eye. The positions are in the water's frame, so the eye
        // has to be as well.
        V_SubV(&v, eye, &mPositions[size_t(k)]);
        V_Norm(&v);
        const float d = V_Dot(&v, &nrm);
        // Mirrors the view direction about the normal; both must have length 1 for this form.
        V_t r{{2 * d * nrm.x - v.x, 2 * d * nrm.y - v.y, 2 * d * nrm.z - v.z}};
        // Maps a component from -1 to 1 onto 0 to 1: -0.5 gives 0.25.
        mTexCoords[size_t(k) * 2] = 0.5f * r.x + 0.5f;
        mTexCoords[size_t(k) * 2 + 1] = 0.5f * r.z + 0.5f;
        // an eye on the vertex (or not finite) has no direction: the least reflection
        const float p = std::pow(1 - V_Dot(&r, &nrm), 4.0f);
        const float f = p >= 0.0f ? std::min(p, 1.0f) : 0.0f;
        // Alpha runs from about 51 to 255 and the colour bytes stay white. Where the mirrored ray
        // and the normal have a dot product of 0.5, the fourth power is 0.0625 and alpha is 63.
        mColours[size_t(k) * 4 + 3] = u8(int(255 * (0.2f + 0.8f * f)));
    }
}

int WaterComponent::Render(int pass) {
    if (mbInert || !mpContainer) return 0;
    const Mtx_t& world = *mpContainer->GetCompMtx();
    const bool colour = mParams.watercolor[3] != 0;
    // Until the texture has streamed in, only the flat colour is drawn.
    const bool reflect = mParams.reflecttexture != 0 && ReflectionReady();
    // The reflection follows the eye and the waves: worked out only for water that is drawn, as nothing
    // but the reflection pass reads its texture coordinates and alphas.
    auto reflection = [&] {
        // Without an active camera the coordinates of the last calculation stay in use.
        if (!CameraManager::GetActiveCamera()) return;
        Mtx_t inv;
        Mtx_FastInverse(&inv, &world);
        V_t eye;
        Mtx_MulV(&inv, CameraManager::GetCamEye(), &eye);
        CalcReflectionMap(&eye);
    };
    // Pass 0 draws at once, colour under reflection. Other passes test against the view first and
    // queue callbacks.
    if (!pass) {
        if (colour) RenderColor();
        if (reflect) {
            reflection();
            RenderReflection();
        }
        return 1;
    }
    if (!CameraManager::GetCurrentViewport()) return 0;
    const V_t pos{{world.m[3][0], world.m[3][1], world.m[3][2]}};
    Sphere s;
    s.centre = pos;
    // Half the diagonal of the rectangle: 6 by 8 gives a radius of 5.
    s.radius = std::sqrt(0.25f * (mParams.sizex * mParams.sizex + mParams.sizez * mParams.sizez));
    const int r = Frustum_x_Sphere(CameraManager::GetScreenFrustum(), &s);
    if (r == 1 || r == 2) {
        if (colour) RenderObj_AddCB(9, 0, RenderColorCB, this, &pos, 0.0f);
        if (reflect) {
            // Worked out before the callback runs, which then only draws from the arrays. The
            // queue holds a plain pointer to this component, so it must still exist at that time.
            reflection();
            RenderObj_AddCB(10, 0, RenderReflectionCB, this, &pos, 0.0f);
        }
    }
    return r;
}

bool WaterComponent::ReflectionReady() const {
    return mpReflection && mpReflection->isReady();
}

void WaterComponent::RenderColorCB(void* self) {
    static_cast<WaterComponent*>(self)->RenderColor();
}

void WaterComponent::RenderReflectionCB(void* self) {
    static_cast<WaterComponent*>(self)->RenderReflection();
}

void WaterComponent::Draw(int pass) {
    if (mIndices.empty() || !mpContainer) return;
    glMatrixMode(GL_MODELVIEW);
    glPushMultMatrixf(&mpContainer->GetCompMtx()->m[0][0]);
    // Depth writes are off while blending, so the first pass does not put its own depth in the way
    // of the second over the same triangles.
    glDepthMask(0);
    glEnable(GL_BLEND);
    if (pass == 0) {
        // The flat colour goes to every vertex directly: a position-only array would draw nothing.
        const bool lighting = glIsEnabled(GL_LIGHTING), texture = glIsEnabled(GL_TEXTURE_2D);
        // Lighting and texturing would alter the flat colour. Their earlier states are remembered
        // and put back after the draw.
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
        glColor4fv(mParams.watercolor);
        glVertexPointer(3, 0, 0, mPositions.data());
        glEnableClientState(0);
        glBegin(GX_TRIANGLES);
        for (u16 i : mIndices)
            glVertex3fv(&mPositions[i].x);
        glEnd();
        if (texture) glEnable(GL_TEXTURE_2D);
        if (lighting) glEnable(GL_LIGHTING);
    } else {
        const bool lighting = glIsEnabled(GL_LIGHTING);
        glDisable(GL_LIGHTING);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(8, mParams.reflecttexture);
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
        glVertexPointer(3, 0, 0, mPositions.data());
        glColorPointer(4, 0, 0, mColours.data());
        glTexCoordPointer(2, 0, 0, mTexCoords.data());
        // The arrays are enabled for this draw alone and disabled again below, so later drawing
        // does not read this component's memory.
        glEnableClientState(GL_COLOR_ARRAY | GL_TEXTURE_COORD_ARRAY);
        glDrawElements(GX_TRIANGLES, (unsigned long)mIndices.size(), 0, mIndices.data());
        glDisableClientState(GL_COLOR_ARRAY | GL_TEXTURE_COORD_ARRAY);
        glDisable(GL_TEXTURE_2D);
        if (lighting) glEnable(GL_LIGHTING);
    }
    // Blending is left off and depth writes on whatever they were before, so the second pass and
    // other callers must set what they need.
    glDisable(GL_BLEND);
    glDepthMask(1);
    glPopMatrix();
}

void WaterComponent::RenderColor() {
    Draw(0);
}

void WaterComponent::RenderReflection() {
    Draw(1);
}

void* WaterComponent::PersistenceSave(void* cursor) {
    // One word is kept. Heights and timers are not saved, so the surface does not resume its waves
    // from a save.
    return SaveWord(cursor, mvSaved);
}

void* WaterComponent::PersistenceLoad(void* cursor) {
    mvSaved = LoadWord(cursor);
    return cursor;
}

void WaterComponent::PersistenceReset() {
    // A reset takes the word from isactive, as no saved value applies.
    mvSaved = mParams.isactive;
}

namespace {
// Built during static initialisation with the same row table and count that the constructor passes
// to its base.
BlockFactory<WaterComponent> gWaterCompFact(WaterComponent::kTypeId, int(sizeof(WaterParams)),
                                            aWaterComponentStructDesc, 18);
} // namespace

// Gives other code something to call, so that the linker keeps this object file and the static
// factory in it.
void WaterComponentFactoryForceLink() {}
