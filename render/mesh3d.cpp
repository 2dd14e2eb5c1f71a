// Mesh records: pointers, external-light colour sets, glow colours.
#include "host/os/os.h"
#include "render/mesh3d.h"
#include "render/shadow_map.h"

namespace {
// The colour sets follow the light names, rounded up to a multiple of 32 bytes. With 3 lights: 24
// + 12 = 36, which becomes 64.
u32 ColorBlockOffset(const Mesh3d_Wii* mesh) {
    return (u32(sizeof(Mesh3d_Wii)) + 4u * mesh->numExtLights + 31u) & ~31u;
}

// Null when the record has no mesh data; the index is not checked here.
Mesh3dMaterial* MaterialOf(Mesh3d_Wii* mesh, unsigned int material) {
    Mesh3dData_Wii* data = mesh->meshData;
    return data ? Mesh3dData_Material(data, material) : nullptr;
}
} // namespace

// Points colors at set 0, which matches extLightState only while all external lights are off.
void Mesh3d_SetPtrs(Mesh3d_Wii* mesh) {
    u8* base = reinterpret_cast<u8*>(mesh);
    if (mesh->flags & MESH3D_EXT_LIGHTS) {
        mesh->extLightNames = reinterpret_cast<u32*>(base + sizeof(Mesh3d_Wii));
        mesh->colors = base + ColorBlockOffset(mesh);
    } else {
        mesh->extLightNames = nullptr;
        mesh->colors = nullptr;
    }
    mesh->shadowList = nullptr;
}

void Mesh3d_SetPtrsMeshData(Mesh3d_Wii* mesh) {
    if (!(mesh->flags & MESH3D_EXT_LIGHTS) || !mesh->meshData) return;
    // Each on/off combination has its own set of 4 bytes per vertex: 3 lights and 100 vertices
    // make 8 * 100 * 4 = 3200 bytes. The store writes them from the data cache to memory, where
    // the graphics hardware reads them.
    const u32 sets = 1u << mesh->numExtLights;
    DCStoreRange(reinterpret_cast<u8*>(mesh) + ColorBlockOffset(mesh),
                 sets * mesh->meshData->vertexCount * 4);
}

void Mesh3d_Cleanup(Mesh3d_Wii* mesh) {
    delete mesh->shadowList.get();
    mesh->shadowList = nullptr;
}

void Mesh3d_SetExtLightState(Mesh3d_Wii* mesh, unsigned char light, int on) {
    // Only the record's own lights have colour sets: any other index changes nothing.
    if (light >= kMesh3dMaxExtLights || light >= mesh->numExtLights) return;
    const u8 old = mesh->extLightState;
    const u8 state = on ? u8(old | (1u << light)) : u8(old & ~(1u << light));
    if (state == old) return;
    mesh->extLightState = state;
    if (mesh->colors) {
        const u32 setBytes = (mesh->meshData ? mesh->meshData->vertexCount : 0u) * 4u;
        // The state is itself the set's index, so the pointer moves from set old to set state.
        // With 100 vertices, going from 1 to 3 moves it by 800 bytes.
        mesh->colors = mesh->colors.get() - old * setBytes + state * setBytes;
    }
    mesh->flags |= MESH3D_CHANGED;
}

int Mesh3d_NumElements(Mesh3d_Wii* mesh) {
    return mesh->meshData ? mesh->meshData->vertexCount : 0;
}

int Mesh3d_hasNormals(Mesh3d_Wii* mesh) {
    return mesh->meshData && (mesh->meshData->flags & MESHDATA_HAS_NORMALS) ? 1 : 0;
}

namespace {
// A colour channel as its byte: the int of v * 255 (held within the int range; NaN gives 0), cut to 8 bits.
u8 GlowByte(float v) {
    const float x = v * 255.0f;
    // Values above 1 wrap instead of saturating: 1.5 gives 382, cut to 126.
    return u8(s32(x > -2.1e9f ? (x < 2.1e9f ? x : 2.1e9f) : (x < 0.0f ? -2.1e9f : 0.0f)));
}
} // namespace

void FlushGlowColor(Mesh3d_Wii* mesh, unsigned int material, float r, float g, float b) {
    // Set even when the material turns out to be missing or has no maps.
    mesh->flags |= MESH3D_CHANGED;
    Mesh3dMaterial* m = MaterialOf(mesh, material);
    if (!m || !m->mapCount) return;
    // The glow colour lives in the material's last map; the mapCount test above keeps the index
    // from wrapping below zero.
    u8* c = Mesh3dMaterial_Map(m, m->mapCount - 1u)->color;
    c[0] = 255;
    c[1] = GlowByte(b);
    c[2] = GlowByte(g);
    c[3] = GlowByte(r);
}

void GetGlowColorForMaterialReset(Mesh3d_Wii* mesh, unsigned int material, RGBA_t& out) {
    Mesh3dMaterial* m = MaterialOf(mesh, material);
    // Leaves out untouched, so the caller should fill it beforehand.
    if (!m || !m->mapCount) return;
    const u8* c = Mesh3dMaterial_Map(m, m->mapCount - 1u)->color; // alpha, blue, green, red
    out.r = c[3];
    out.g = c[2];
    out.b = c[1];
    out.a = c[0];
}

// Expects values from 0 to 1, as nothing is clamped here; 0.5 becomes 127.
void Mesh3dMap::SetModulateColor(float r, float g, float b, float a) {
    color[0] = u8(s32(a * 255.0f));
    color[1] = u8(s32(b * 255.0f));
    color[2] = u8(s32(g * 255.0f));
    color[3] = u8(s32(r * 255.0f));
}
