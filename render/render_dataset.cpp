// The data-set fix-ups of textures, mesh data and mesh records, and their registration.
#include "core/dataset.h"
#include "render/gl/gl_texture.h"
#include "render/mesh3d.h"
#include "render/skin4.h"
#include "render/tex_rom.h"

// The result is 1 even when the texture is refused. An accepted one is resolved before it is
// registered under its key.
int Dataset_RegTex(void* element, unsigned long key, unsigned long size, void* dataset) {
    const Dataset* ds = static_cast<const Dataset*>(dataset);
    if (!TexRom_Fix(element, (u32)size, ds->name)) return 1;
    TexRom* t = static_cast<TexRom*>(element);
    TexRom_Resolve(t);
    GL_AddTexRom(t, (unsigned int)key);
    return 1;
}

// The counterpart of Dataset_RegTex: it takes the texture out under the same key.
int Dataset_FreeTex(void* element, unsigned long key, unsigned long size, void*) {
    if (size < sizeof(TexRom)) return 1; // refused: never registered
    GL_RemoveTex(static_cast<TexRom*>(element), (unsigned int)key);
    return 1;
}

int Dataset_FixMesh3dData(void* element, unsigned long, unsigned long size, void* dataset) {
    const Dataset* ds = static_cast<const Dataset*>(dataset);
    // Binding walks the materials and their maps, so it runs only on a record that the fix-up has
    // accepted.
    if (Mesh3dData_Fix(element, (u32)size, ds->name))
        Mesh3dData_BindTextures(static_cast<Mesh3dData_Wii*>(element));
    return 1;
}

int Dataset_FixMesh3d(void* element, unsigned long, unsigned long size, void* dataset) {
    const Dataset* ds = static_cast<const Dataset*>(dataset);
    if (!Mesh3d_Fix(element, (u32)size, ds->name)) return 1;
    auto* mesh = static_cast<Mesh3d_Wii*>(element);
    // Up to here the field holds the key of the mesh data, not a pointer. It is read first and
    // then cleared, so that a failed lookup leaves null instead of a key that would be taken for
    // an address.
    const u32 key = mesh->meshData.raw();
    mesh->meshData = nullptr;
    // Mesh data of this data set only; a record whose mesh data is not found keeps none.
    const VarArray* part = Dataset_Part(ds, DATASET_MESH3DDATA);
    // Stays 0 when the data set has no mesh data part.
    unsigned long dataSize = 0;
    void* data = part ? VarArray_Find_Impl(part, key, &dataSize, nullptr) : nullptr;
    if (data && dataSize >= sizeof(Mesh3dData_Wii)) // smaller ones were refused whole
        Mesh3d_AttachMeshData(mesh, (u32)size, static_cast<Mesh3dData_Wii*>(data), ds->name);
    return 1;
}

int Dataset_CleanupMesh3d(void* element, unsigned long, unsigned long size, void*) {
    // A smaller element cannot hold a whole record, and cleaning it up would reach past its end.
    if (size >= sizeof(Mesh3d_Wii)) Mesh3d_Cleanup(static_cast<Mesh3d_Wii*>(element));
    return 1;
}

// Links run from textures, entered by key, to mesh data, which looks its textures up by key, to
// mesh records, which look up their mesh data. Textures and mesh records also get a fixdown; mesh
// data and skins get a fix-up alone.
void Render_RegisterDatasetFixups() {
    Dataset_RegisterFixup(DATASET_TEXTURE, Dataset_RegTex);
    Dataset_RegisterFixup(DATASET_MESH3DDATA, Dataset_FixMesh3dData);
    Dataset_RegisterFixup(DATASET_MESH3D, Dataset_FixMesh3d);
    Dataset_RegisterFixup(DATASET_SKIN, Dataset_FixSkin4Rom);
    Dataset_RegisterFixdown(DATASET_TEXTURE, Dataset_FreeTex);
    Dataset_RegisterFixdown(DATASET_MESH3D, Dataset_CleanupMesh3d);
}
