// Loaded mesh data and mesh records: checks against the element's size, the turn to host order and
// the attachment of a record to its mesh data.

#include "core/endian.h"
#include "host/os/os.h"
#include "render/mesh3d.h"
#include "render/mesh3d_layout.h"

namespace {

// Zero counts end every walk over materials or vertices at once, so a record refused halfway
// through its conversion is not read any further.
void ClearData(Mesh3dData_Wii* d) {
    d->flags = 0;
    d->vertexCount = 0;
    d->dlSize = 0;
    d->materialCount = 0;
    d->texSetCount = 0;
    d->positions = nullptr;
    d->normals = nullptr;
    d->texCoords = nullptr;
    d->displayLists = nullptr;
    d->materials = nullptr;
}

// Returns false every time, so that a failed check can clear, report and return in one statement.
bool RefuseData(Mesh3dData_Wii* d, const char* name) {
    ClearData(d);
    OSReport("Mesh3dData: %s: refused\n", name);
    return false;
}

// Must run exactly once per load, before any count or flag is read: a second run would swap the
// fields back. The last call covers 21 words, from byte 40 up to 124.
void DataHeaderToHost(u8* h) {
    FixBE32(h + 0);
    FixBE16(h + 8);
    FixBE32(h + 28);
    FixBE16(h + 34);
    FixBE32Array(h + 40, (124 - 40) / 4); // texture offset, sphere, box
}

// Maps a material of a drawn type reads (0 for the types that draw nothing).
u32 MapsRead(u32 type, u32 texSets) {
    switch (type) {
    case 2:
        return 1;
    case 6:
    case 14:
    case 30:
        // These types need the second map only when the mesh data has a second texture set.
        return texSets > 1 ? 2 : 1;
    case 34:
    case 130:
        return 2;
    case 546:
    case 162:
    case 642:
        return 3;
    case 674:
        return 4;
    default:
        return 0;
    }
}

// Walks one display list under a vertex of `attrs` 16-bit indices; every index must be below
// `limit`. Answers null, or what is wrong (with the offset in *at).
const char* CheckList(const u8* list, u32 size, u32 attrs, u32 limit, u32* at) {
    // Three attributes make a vertex of 6 bytes.
    const u32 vertexBytes = 2 * attrs;
    u32 p = 0;
    while (p < size) {
        *at = p;
        const u8 op = list[p];
        // These commands are a single byte, so zero padding after the last draw passes.
        if (op == 0x00 || op == 0x48) {
            ++p;
            continue;
        }
        if (op < 0x80 || op > 0xBF) return "a command other than a draw";
        // A draw opens with its command byte and a 16-bit count. The subtraction cannot wrap, as p
        // is below size here.
        if (size - p < 3) return "a draw without its vertex count";
        const u32 count = ReadBE16(list + p + 1);
        p += 3;
        // Checked before the loop so that no index is read past the list. A count of 4 with three
        // attributes needs 24 bytes after the 3-byte opening. The product is 64-bit so that it
        // cannot wrap.
        if ((u64)count * vertexBytes > size - p) return "a draw running past the list";
        for (u32 i = 0; i < count * attrs; ++i, p += 2)
            if (ReadBE16(list + p) >= limit) return "a vertex index past the vertex arrays";
    }
    return nullptr;
}

} // namespace

// Works in an order where each step relies on the one before: header to host order, materials
// walked and bounded, sections checked against the size, arrays swapped, pointers set, then lists
// checked. A record too short for a header is left untouched; any later refusal empties it through
// RefuseData.
bool Mesh3dData_Fix(void* element, u32 size, const char* name) {
    if (size < sizeof(Mesh3dData_Wii)) {
        OSReport("Mesh3dData: %s: %u bytes hold no mesh data header (128 bytes); refused\n", name, size);
        return false;
    }
    u8* base = static_cast<u8*>(element);
    auto* d = static_cast<Mesh3dData_Wii*>(element);
    DataHeaderToHost(base);

    // Materials and their maps.
    u64 at = sizeof(Mesh3dData_Wii);
    u64 listBytes = 0;
    for (u32 k = 0; k < d->materialCount; ++k) {
        // The fixed part of the material must fit before its map count, byte 11, can be read; the
        // second check below then covers the maps themselves.
        if (at + sizeof(Mesh3dMaterial) > size) {
            OSReport("Mesh3dData: %s: material %u of %u lies past the %u bytes of the record\n", name, k,
                     d->materialCount, size);
            return RefuseData(d, name);
        }
        u8* m = base + at;
        FixBE32(m + 0);
        FixBE16(m + 4);
        FixBE32(m + 12);
        FixBE32(m + 16);
        const u32 maps = m[11];
        if (at + sizeof(Mesh3dMaterial) + 16u * maps > size) {
            OSReport("Mesh3dData: %s: the %u maps of material %u lie past the %u bytes of the record\n", name,
                     maps, k, size);
            return RefuseData(d, name);
        }
        for (u32 i = 0; i < maps; ++i)
            FixBE32(m + sizeof(Mesh3dMaterial) + 16u * i + 8u);
        // Read after the swap above, and summed in 64 bits so that large sizes cannot wrap to a
        // small total.
        listBytes += reinterpret_cast<Mesh3dMaterial*>(m)->dlSize;
        at += sizeof(Mesh3dMaterial) + 16u * maps;
    }

    // The walk has measured the materials and maps, so this layout is the one Mesh3dData_Resolve
    // works out again from the counts.
    const Mesh3dDataLayout l = Mesh3dData_Layout(d, at - sizeof(Mesh3dData_Wii));
    if (l.end > size) {
        OSReport(
            "Mesh3dData: %s: %u vertices, %u texture sets and %u bytes of display lists need %llu bytes, the "
            "record holds %u\n",
            name, d->vertexCount, d->texSetCount, d->dlSize, (unsigned long long)l.end, size);
        return RefuseData(d, name);
    }
    // The lists lie back to back in one section, so their sum must fit it for the list pointer to
    // stay inside during the loop below.
    if (listBytes > d->dlSize) {
        OSReport("Mesh3dData: %s: the materials' display lists take %llu bytes, the mesh data has %u\n", name,
                 (unsigned long long)listBytes, d->dlSize);
        return RefuseData(d, name);
    }

    // Vertex arrays to host order.
    const u32 vc = d->vertexCount;
    // The swaps write in place, so they come only after the layout is known to end within the
    // record.
    if (d->flags & MESHDATA_POSITIONS) FixBE32Array(base + l.positions, vc * 3u);
    if (d->flags & MESHDATA_TEXCOORDS) FixBE32Array(base + l.texCoords, (size_t)d->texSetCount * vc * 2u);
    if (d->flags & MESHDATA_NORMALS) FixBE32Array(base + l.normals, vc * 3u);

    // Drawn materials need their maps; every list (glow drawing draws any material) must fit the
    // vertex layout of the drawing.
    Mesh3dData_Resolve(d);
    // Needs the pointers set by the resolve, since the format is taken from the first material's
    // type.
    const u32 attrs = Mesh3dData_VertexAttributes(d);
    // Without positions the limit is 0, so a draw with even one vertex is refused.
    const u32 limit = (d->flags & MESHDATA_POSITIONS) ? vc : 0;
    const u8* list = d->displayLists;
    Mesh3dMaterial* m = d->materials;
    // The list pointer advances by the current material's size before m moves on; the other order
    // would skip by the wrong list's size.
    for (u32 k = 0; k < d->materialCount; list += m->dlSize, m = Mesh3dMaterial_Next(m), ++k) {
        const u32 need = MapsRead(m->type, d->texSetCount);
        if (m->mapCount < need) {
            OSReport("Mesh3dData: %s: material %u of type %u has %u maps, its type reads %u\n", name, k,
                     m->type, m->mapCount, need);
            return RefuseData(d, name);
        }
        u32 off = 0;
        if (const char* what = CheckList(list, m->dlSize, attrs, limit, &off)) {
            OSReport("Mesh3dData: %s: display list of material %u, byte %u: %s (%u vertices)\n", name, k, off,
                     what, limit);
            return RefuseData(d, name);
        }
    }
    return true;
}

// Leaves the mesh with its pointers set but no mesh data attached; Mesh3d_AttachMeshData does that
// later. A record too short for the header is not touched.
bool Mesh3d_Fix(void* element, u32 size, const char* name) {
    if (size < sizeof(Mesh3d_Wii)) {
        OSReport("Mesh3d: %s: %u bytes hold no mesh header (24 bytes); refused\n", name, size);
        return false;
    }
    u8* base = static_cast<u8*>(element);
    auto* mesh = static_cast<Mesh3d_Wii*>(element);
    FixBE16(base + 0);
    FixBE32Array(base + 4, 5);
    if (mesh->flags & MESH3D_EXT_LIGHTS) {
        const u32 n = mesh->numExtLights;
        // The colours follow the light words, padded to 32: three lights end at byte 36, so the
        // colours start at 64. Only their start is checked here, as their length depends on the
        // vertex count of the mesh data.
        const u32 colorsAt = (u32(sizeof(Mesh3d_Wii)) + 4u * n + 31u) & ~31u;
        if (n > kMesh3dMaxExtLights || colorsAt > size) {
            OSReport(
                "Mesh3d: %s: %u external lights (at most %u) with their colours need %u bytes, the record "
                "holds %u; refused\n",
                name, n, kMesh3dMaxExtLights, colorsAt, size);
            // With the flag and count cleared before the pointers are set, the refused mesh is
            // left as one without external lights.
            mesh->flags &= u16(~MESH3D_EXT_LIGHTS);
            mesh->numExtLights = 0;
            mesh->meshData = nullptr;
            Mesh3d_SetPtrs(mesh);
            return false;
        }
        FixBE32Array(base + sizeof(Mesh3d_Wii), n);
    }
    mesh->extLightState = 0; // the colour pointer starts at the set of state 0
    Mesh3d_SetPtrs(mesh);
    return true;
}

// Expects a mesh that Mesh3d_Fix accepted and mesh data already in host order. The pointer is
// cleared first, so each refusal leaves the mesh without mesh data.
bool Mesh3d_AttachMeshData(Mesh3d_Wii* mesh, u32 size, Mesh3dData_Wii* data, const char* name) {
    mesh->meshData = nullptr;
    const u64 vc = data->vertexCount;
    if (mesh->flags & MESH3D_EXT_LIGHTS) {
        const u64 colorsAt = u64(mesh->colors.get() - reinterpret_cast<u8*>(mesh));
        // There are 2 to the power of the light count colour sets, each with 4 bytes per vertex.
        // Two lights and 100 vertices take 4 sets of 400 bytes, so with colours at 32 the record
        // must hold 1632. The offset is right only while the colour pointer stands at the first
        // set.
        const u64 need = colorsAt + (u64(1) << mesh->numExtLights) * vc * 4;
        if (need > size) {
            OSReport("Mesh3d: %s: %u colour sets of %u vertices need %llu bytes, the record holds %u; no "
                     "mesh data\n",
                     name, 1u << mesh->numExtLights, data->vertexCount, (unsigned long long)need, size);
            return false;
        }
    } else if (!(data->flags & MESHDATA_NORMALS) && vc > kMesh3dDummyColors) {
        // Reached only by a mesh without external lights whose mesh data has no normals; such a
        // mesh is limited to kMesh3dDummyColors vertices.
        OSReport("Mesh3d: %s: %u vertices without normals or colours (at most %u); no mesh data\n", name,
                 data->vertexCount, kMesh3dDummyColors);
        return false;
    }
    mesh->meshData = data;
    Mesh3d_SetPtrsMeshData(mesh);
    return true;
}
