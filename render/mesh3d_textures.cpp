// Mesh data texture maps bound to the texture manager's objects.
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"

// Material -1 selects every material, and an index at or past materialCount matches none, so
// nothing changes. Just map 0 is replaced; further maps of a material keep theirs.
void Mesh3dData_SetTexID(Mesh3dData_Wii* data, unsigned long name, int material) {
    GLTexture* tex = GLTextureMgr::FindTexture((unsigned int)name);
    Mesh3dMaterial* m = data->materials;
    for (u32 k = 0; k < data->materialCount; ++k, m = Mesh3dMaterial_Next(m)) {
        if (material != -1 && (u32)material != k) continue;
        if (m->mapCount) Mesh3dMaterial_Map(m, 0)->texture = tex;
    }
}

void Mesh3dData_BindTextures(Mesh3dData_Wii* data) {
    Mesh3dMaterial* m = data->materials;
    for (u32 k = 0; k < data->materialCount; ++k, m = Mesh3dMaterial_Next(m))
        for (u32 i = 0; i < m->mapCount; ++i) {
            Mesh3dMap* map = Mesh3dMaterial_Map(m, i);
            // The slot's raw value serves as a key and is then overwritten with the lookup's
            // result; a slot holding 0 is left alone.
            if (const u32 key = map->texture.raw()) map->texture = GLTextureMgr::FindTexture(key);
        }
}
