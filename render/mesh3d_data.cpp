// Mesh data: section layout and resolve, materials and their maps, the vertex layout of the lists.

#include "core/endian.h"
#include "host/os/os.h"
#include "render/mesh3d.h"
#include "render/mesh3d_layout.h"

namespace {
// Rounds up to the next multiple of 32 and leaves an aligned value as it is: 168 becomes 192, 192
// stays 192.
u64 Pad32(u64 v) {
    return (v + 31) & ~u64(31);
}
} // namespace

// Walks one running offset through the sections in record order. With 40 material bytes, 100
// vertices, one texture set and all three flags, positions start at 192 (168 padded), texture
// coordinates at 1408, normals at 2208 and display lists at 3424. An absent texture coordinate or
// normal section keeps offset 0, while positions get an offset even without their flag.
Mesh3dDataLayout Mesh3dData_Layout(const Mesh3dData_Wii* data, u64 materialBytes) {
    Mesh3dDataLayout l{};
    const u64 vc = data->vertexCount;
    l.materials = sizeof(Mesh3dData_Wii);
    u64 at = l.materials + materialBytes;
    at = Pad32(at);
    l.positions = at;
    if (data->flags & MESHDATA_POSITIONS) at += vc * 12;
    if (data->flags & MESHDATA_TEXCOORDS) {
        at = Pad32(at);
        l.texCoords = at;
        at += (u64)data->texSetCount * vc * 8;
    }
    if (data->flags & MESHDATA_NORMALS) {
        at = Pad32(at);
        l.normals = at;
        at += vc * 12;
    }
    at = Pad32(at);
    l.displayLists = at;
    l.end = at + data->dlSize;
    return l;
}

unsigned int Mesh3dData_Sizeof_MtlAndMaps(unsigned int materials, unsigned int maps) {
    return materials * sizeof(Mesh3dMaterial) + maps * sizeof(Mesh3dMap);
}

// The count is tested before each step, so zero materials give 0 without reading the first record.
unsigned int Mesh3dMaterial_NumMaps(Mesh3dMaterial* first, unsigned int materials) {
    unsigned int maps = 0;
    for (Mesh3dMaterial* m = first; materials--; m = Mesh3dMaterial_Next(m))
        maps += m->mapCount;
    return maps;
}

// Materials are reached by stepping from one to the next, so the cost grows with the index. An
// index at or past the count gives null.
Mesh3dMaterial* Mesh3dData_Material(const Mesh3dData_Wii* data, u32 index) {
    if (index >= data->materialCount) return nullptr;
    Mesh3dMaterial* m = data->materials;
    while (index--)
        m = Mesh3dMaterial_Next(m);
    return m;
}

f32 Mesh3dMap_Param(const Mesh3dMap* map) {
    return ReadBEF32(map->color);
}

// Expects the header and materials in host order already, and checks no sizes: Mesh3dData_Fix does
// that before calling. The materials are found from the base because the pointer field is only set
// here.
void Mesh3dData_Resolve(Mesh3dData_Wii* data) {
    u8* base = reinterpret_cast<u8*>(data);
    auto* first = reinterpret_cast<Mesh3dMaterial*>(base + sizeof(Mesh3dData_Wii));
    const u32 maps = Mesh3dMaterial_NumMaps(first, data->materialCount);
    const Mesh3dDataLayout l =
        Mesh3dData_Layout(data, Mesh3dData_Sizeof_MtlAndMaps(data->materialCount, maps));
    data->materials = first;
    data->positions = reinterpret_cast<f32*>(base + l.positions);
    data->texCoords =
        (data->flags & MESHDATA_TEXCOORDS) ? reinterpret_cast<f32*>(base + l.texCoords) : nullptr;
    data->normals = (data->flags & MESHDATA_NORMALS) ? reinterpret_cast<f32*>(base + l.normals) : nullptr;
    data->displayLists = base + l.displayLists;
    const u32 vc = data->vertexCount;
    DCStoreRangeNoSync(data->positions, vc * 12);
    if (data->normals) DCStoreRangeNoSync(data->normals, vc * 12);
    if (data->texCoords) DCStoreRangeNoSync(data->texCoords, data->texSetCount * vc * 8);
    DCStoreRangeNoSync(data->displayLists, data->dlSize);
    // The stores above do not wait, so this one sync covers them all.
    PPCSync();
}

// Zero names take no slot and repeated names are kept. The order, material by material and map by
// map, must match the walk in Mesh3dDataStr::Resolve, which pairs each slot with its stage.
int Mesh3dData_GetTexNames(Mesh3dData_Wii* data, unsigned int max, unsigned int* out) {
    unsigned int n = 0;
    Mesh3dMaterial* m = data->materials;
    for (u32 k = 0; k < data->materialCount; ++k, m = Mesh3dMaterial_Next(m))
        for (u32 i = 0; i < m->mapCount; ++i) {
            const u32 name = Mesh3dMaterial_Map(m, i)->texture.raw();
            if (!name) continue;
            if (n >= max) return (int)n;
            out[n++] = name;
        }
    return (int)n;
}

// Only the first material's type is consulted. Type 30 has bits 4, 8 and 16 set, so with three
// texture sets it gives TEX0, TEX1 and TEX2; the fourth needs a fourth set.
u32 Mesh3dData_TexSetFormat(const Mesh3dData_Wii* d) {
    if (!(d->flags & MESHDATA_TEXCOORDS)) return 0;
    u32 format = MESH_FMT_TEX0;
    const u32 type = d->materialCount ? d->materials->type : 0;
    if (d->texSetCount > 1 && (type & 4)) format |= MESH_FMT_TEX1;
    if (d->texSetCount > 2 && (type & 8)) format |= MESH_FMT_TEX2;
    if (d->texSetCount > 3 && (type & 16)) format |= MESH_FMT_TEX3;
    return format;
}

// Two indices per vertex plus one for each format bit: three texture formats give 5, which
// CheckList reads as 10 bytes per vertex.
u32 Mesh3dData_VertexAttributes(const Mesh3dData_Wii* d) {
    return 2u + (u32)__builtin_popcount(Mesh3dData_TexSetFormat(d));
}
