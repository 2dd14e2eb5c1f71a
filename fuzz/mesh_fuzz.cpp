// Texture records, mesh data and mesh records over arbitrary bytes; the first byte chooses which
// (0 a texture, 1 a mesh data, 2 a mesh record). What passes its check is read as the drawing reads
// it: a texture's levels and palettes as the graphics hardware takes them; a mesh data's materials,
// maps and display lists, and the vertex arrays at every index the lists name; a mesh record's
// names and every colour set, attached to a mesh data of 40 vertices. Each input is a heap buffer
// of exactly its size, so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/endian.h"
#include "core/heap.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "render/mesh3d.h"
#include "render/tex_rom.h"
#include "tools/lib/mesh_writer.h"
#include "fuzz/engine_input.h"

namespace {

volatile u32 gSink;

u32 Touch(const u8* p, u64 n) {
    u32 sum = 0;
    for (u64 i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

void WalkTexture(TexRom* t) {
    TexRom_Resolve(t);
    if (t->flags & TEXROM_NOT_REGISTERED) {
        gSink = Touch(TexRom_Image(t), PixType_SizeofTiles((int)t->pixelType, t->width, t->height));
        return;
    }
    u32 sum = Touch(TexRom_Image(t), TexRom_HardwareSize(t));
    const u32 levels = t->mipCount > 1 ? t->mipCount : 1;
    for (u32 l = 0; l < levels; ++l)
        sum += Touch(TexRom_MipMapImage(t, l),
                     PixType_SizeofTiles((int)t->pixelType, (int)TexRom_MipMapWidth(t, l),
                                         (int)TexRom_MipMapHeight(t, l)));
    if (t->palette) {
        const u32 palettes = (t->flags & (TEXROM_ONE_PALETTE_RGB565 | TEXROM_ONE_PALETTE_IA8)) ? 1 : 2;
        sum += Touch(t->palette, 512u * palettes);
    }
    gSink = sum;
}

void WalkData(Mesh3dData_Wii* d) {
    u32 sum = 0;
    unsigned int names[16];
    sum += (u32)Mesh3dData_GetTexNames(d, 16, names);
    const u32 attrs = Mesh3dData_VertexAttributes(d);
    const u32 tex = Mesh3dData_TexSetFormat(d);
    const u8* list = d->displayLists;
    Mesh3dMaterial* m = d->materials;
    for (u32 k = 0; k < d->materialCount; list += m->dlSize, m = Mesh3dMaterial_Next(m), ++k) {
        for (u32 i = 0; i < m->mapCount; ++i)
            sum += Mesh3dMaterial_Map(m, i)->color[0];
        // The display list as the graphics hardware walks it, reading the arrays it indexes.
        u32 p = 0;
        while (p < m->dlSize) {
            const u8 op = list[p];
            if (op < 0x80) {
                ++p;
                continue;
            }
            const u32 count = ReadBE16(list + p + 1);
            p += 3;
            for (u32 v = 0; v < count; ++v, p += 2 * attrs) {
                const u32 i = ReadBE16(list + p);
                f32 read = d->positions[i * 3 + 2];
                if (d->normals) read += d->normals[i * 3 + 2];
                if (tex & MESH_FMT_TEX3)
                    read += d->texCoords[(3u * d->vertexCount + i) * 2 + 1];
                else if (tex & MESH_FMT_TEX0)
                    read += d->texCoords[i * 2 + 1];
                sum += read > 0 ? 1 : 0;
            }
        }
    }
    gSink = sum;
}

Mesh3dData_Wii* FixedData() {
    static Mesh3dData_Wii* data = [] {
        MeshDataW s;
        for (int i = 0; i < 40; ++i)
            s.positions.insert(s.positions.end(), {float(i), 0, 0});
        s.texSets.push_back(std::vector<float>(80, 0));
        MeshMaterialW m;
        m.maps.resize(1);
        m.triangles = {0, 1, 2};
        s.materials.push_back(m);
        const std::vector<u8> bytes = MeshWriter_BuildData(s);
        u8* p = static_cast<u8*>(_Mem_AllocAlign((u32)bytes.size(), ALIGN_32));
        std::memcpy(p, bytes.data(), bytes.size());
        Mesh3dData_Fix(p, (u32)bytes.size(), "fixed");
        return reinterpret_cast<Mesh3dData_Wii*>(p);
    }();
    return data;
}

void WalkRecord(Mesh3d_Wii* mesh, u32 size) {
    u32 sum = 0;
    for (u32 i = 0; i < mesh->numExtLights && mesh->extLightNames; ++i)
        sum += mesh->extLightNames[i];
    if (Mesh3d_AttachMeshData(mesh, size, FixedData(), "fuzz") && mesh->colors) {
        const u32 sets = 1u << mesh->numExtLights;
        for (u32 s = 0; s < sets; ++s) {
            for (u32 light = 0; light < 8; ++light)
                Mesh3d_SetExtLightState(mesh, (u8)light, (s >> light) & 1);
            sum += Touch(mesh->colors, 40u * 4u);
        }
    }
    FlushGlowColor(mesh, 0, 1, 1, 1);
    Mesh3d_Cleanup(mesh);
    gSink = sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    EngineInput in(data + 1, size - 1);
    u8* copy = in.Bytes();
    const u32 n = in.Size();
    if (!copy) return 0;
    switch (data[0] % 3) {
    case 0:
        if (TexRom_Fix(copy, n, "fuzz")) WalkTexture(reinterpret_cast<TexRom*>(copy));
        break;
    case 1:
        if (Mesh3dData_Fix(copy, n, "fuzz")) WalkData(reinterpret_cast<Mesh3dData_Wii*>(copy));
        break;
    default:
        if (Mesh3d_Fix(copy, n, "fuzz")) WalkRecord(reinterpret_cast<Mesh3d_Wii*>(copy), n);
        break;
    }
    return 0;
}
