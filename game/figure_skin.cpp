/*
 * Load looks up a mesh and its skin block under one key, checks that they fit each other and the
 * skeleton, and sets up the skin and two output arrays. Draw then skins into those arrays and
 * renders the result under its own projection and light. A non-null mpSkin is the sign that
 * everything else is in place, so Draw does nothing after a failed Load.
 */
#include "game/figure_skin.h"

#include <cstring>

#include "anim/bone_array.h"
#include "core/crc32.h"
#include "core/files/database.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "host/os/os.h"
#include "render/gl/gl_light.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/mesh3d.h"
#include "render/skin4.h"

namespace {
// Three floats of 4 bytes make the 12 bytes a vertex; null comes back when the heap is full.
float* NewArray(u32 vertices) {
    auto* p = static_cast<float*>(_Mem_AllocAlign(vertices * 12u, ALIGN_32));
    if (p) std::memset(p, 0, vertices * 12u);
    return p;
}
} // namespace

FigureSkin::~FigureSkin() {
    Free();
}

// The mesh pointer is only forgotten, since it came from the database and was not allocated here.
void FigureSkin::Free() {
    if (mpSkin) Skin4_Delete(mpSkin);
    if (mpPositions) Mem_Free(mpPositions);
    if (mpNormals) Mem_Free(mpNormals);
    mpSkin = nullptr;
    mpPositions = mpNormals = nullptr;
    mpMesh = nullptr;
}

bool FigureSkin::Load(const BoneArray* skeleton, const char* name) {
    // Whatever was loaded before goes first, so a failed reload leaves no body rather than the old
    // one.
    Free();
    const u32 key = Cinder::Crc32(name).Value();
    auto* mesh = static_cast<Mesh3d_Wii*>(DB_GetMesh3d(key));
    const auto* rom = static_cast<const Skin4Rom_Wii*>(DB_GetSkin4Rom(key));
    if (!mesh || !mesh->meshData || !rom || !rom->vertexCount || !skeleton) {
        OSReport("Figure skin: no skinned mesh \"%s\" (mesh %s, skin %s); the body is not drawn\n", name,
                 mesh && mesh->meshData ? "found" : "missing", rom && rom->vertexCount ? "found" : "missing");
        return false;
    }
    const u32 vertices = u32(Mesh3d_NumElements(mesh));
    // The skin may cover fewer vertices than the mesh has, but not more: the output arrays are
    // sized by the mesh.
    if (rom->vertexCount > vertices || rom->boneSpan > u32(BoneArray_NumBones(skeleton))) {
        OSReport("Figure skin: \"%s\" skins %u vertices over %u bones, the mesh has %u and the skeleton %d; "
                 "the body is not drawn\n",
                 name, rom->vertexCount, rom->boneSpan, vertices, BoneArray_NumBones(skeleton));
        return false;
    }
    mInvBind.resize(size_t(BoneArray_NumBones(skeleton)));
    BoneArray_MakeInvMtx(skeleton, 0.0f, mInvBind.data());
    mpPositions = NewArray(vertices);
    mpNormals = NewArray(vertices);
    mpSkin = mpPositions && mpNormals ? Skin4_New(rom, mInvBind.data()) : nullptr;
    if (!mpSkin) {
        OSReport("Figure skin: no memory for \"%s\"; the body is not drawn\n", name);
        // Reached when either array or the skin could not be made; gives back the parts that were.
        Free();
        return false;
    }
    mpMesh = mesh;
    mSkinMesh.SetRenderingGroupWithTexture(0, 1, mesh); // the mesh to skin
    return true;
}

void FigureSkin::Draw(const Mtx_t* bones, int count) {
    if (!mpSkin) return;
    mSkinMesh.SetBoneMatrix(unsigned(count), bones, mpSkin, nullptr, mpPositions, mpNormals, 0);
    // Metres in an overlay of 640 x 480 pixels at 200 pixels a metre.
    const float k = 1.0f / kPixelsPerMetre;
    // Puts the origin at pixel (530, 40): x runs from -2.65 to 0.55 m and y from -0.2 to 2.2 m.
    GL_PushOrtho(-kCol * k, -kRow * k, (640 - kCol) * k, (480 - kRow) * k, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // A light from the upper left in front, over a soft ambient.
    const float ambient[4] = {0.55f, 0.55f, 0.55f, 1}, white[4] = {0.9f, 0.9f, 0.9f, 1},
                dir[4] = {0.5f, 0.6f, 0.6f, 0};
    glLightModelfv(0, ambient);
    glLightfv(0, GL_LIGHT_COLOR, white);
    // Set while the modelview matrix is still identity, because GL transforms a light by the
    // matrix current at this call; after the turn the light would rotate with the body.
    glLightfv(0, GL_LIGHT_POSITION, dir);
    wiiglEnableLight(0);
    Mtx_t turn;
    Mtx_EulerY(&turn, kYaw);
    glMultMatrixf(&turn.m[0][0]);
    glEnable(GL_DEPTH_TEST);
    mSkinMesh.Render(mpMesh, 1.0f, 0);
    glDisable(GL_DEPTH_TEST);
    wiiglDisableLight(0);
    glPopMatrix();
    GL_PopOrtho();
}
