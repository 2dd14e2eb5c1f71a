/*
 * Skins a mesh's vertices from bone matrices into arrays the caller owns, then draws the mesh with
 * those arrays. SetBoneMatrix works on the mesh stored by an earlier call, so until one is stored
 * it only records its arguments. Render stores its mesh and draws whatever the arrays hold at that
 * moment. The array pointers are kept without copying, so the arrays must outlive the draws that
 * use them.
 */
#include "render/skin_mesh.h"

#include "host/os/os.h"
#include "render/gl/gl_texture.h"
#include "render/mesh3d.h"
#include "render/mesh3d_render.h"
#include "render/skin4.h"

void SkinMesh::SetBoneMatrix(unsigned int count, const Mtx_t* bones, Skin4* skin, Mtx_t* scratch,
                             float* positions, float* normals, int mirror) {
    mpSkin = skin;
    mvBoneCount = count < kSkin4MaxBones ? count : kSkin4MaxBones;
    mpPositions = reinterpret_cast<V_t*>(positions);
    mpNormals = reinterpret_cast<V_t*>(normals);
    if (!mpMesh || !skin || !skin->rom) return;
    const u32 vertices = skin->rom->vertexCount;
    const u32 room = mvCapacity ? mvCapacity : u32(Mesh3d_NumElements(mpMesh));
    if (vertices > room) {
        if (!mbReported)
            OSReport("SkinMesh: the skin has %u vertices, the arrays hold %u; not skinned\n", vertices, room);
        mbReported = true;
        return;
    }
    Skin4_Xform(skin, mvBoneCount, bones, scratch, mpPositions, mpNormals);
    if (!mirror) return;
    // Negating an array that is not refilled by each skinning would flip its sign at every call,
    // so normals are mirrored only when the skin's flag says it has them.
    const bool withNormals = mpNormals && (skin->rom->flags & SKIN4_NORMALS);
    for (u32 i = 0; i < vertices; ++i) {
        mpPositions[i].x = -mpPositions[i].x;
        if (withNormals) mpNormals[i].x = -mpNormals[i].x;
    }
}

void SkinMesh::Render(Mesh3d_Wii* mesh, float alpha, unsigned int flags) {
    // Stored ahead of the checks, so a call that draws nothing still gives the next SetBoneMatrix
    // its mesh.
    mpMesh = mesh;
    if (!mesh || !mpPositions || !mpNormals) return;
    if (mvCapacity && u32(Mesh3d_NumElements(mesh)) > mvCapacity) {
        if (!mbDrawReported)
            OSReport("SkinMesh: the mesh has %d elements, the arrays hold %u; not drawn\n",
                     Mesh3d_NumElements(mesh), mvCapacity);
        mbDrawReported = true;
        return;
    }
    Mesh3d_RenderAlpha_v(mesh, mpPositions, mpNormals, alpha, flags);
}

void SkinMesh::SetRenderingGroupWithTexture(unsigned int name, int show, Mesh3d_Wii* mesh) {
    if (mesh) mpMesh = mesh;
    Mesh3dData_Wii* d = mpMesh ? mpMesh->meshData.get() : nullptr;
    if (!d) return;
    Mesh3dMaterial* m = d->materials;
    for (u32 k = 0; k < d->materialCount; ++k, m = Mesh3dMaterial_Next(m)) {
        if (!m->mapCount) continue;
        const auto* t = static_cast<const TextureObject_t*>(Mesh3dMaterial_Map(m, 0)->texture.get());
        if (!t || t->id != name) continue;
        // The flag lives in the mesh data, so every mesh record pointing at that data is affected.
        if (show)
            m->flags &= u16(~MTL_HIDDEN);
        else
            m->flags |= MTL_HIDDEN;
    }
}
