// The script class "textmgr": scripts set and clear text textures and put them on (or take them off)
// a material of a container's mesh.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/crc32.h"
#include "core/files/db_strings.h"
#include "core/script/script_mgr.h"
#include "render/mesh3d_str.h"
#include "core/script/script_args.h"
#include "host/os/os.h"
#include "render/components/mesh_component.h"
#include "render/gl_texture_mgr.h"
#include "render/mesh3d.h"
#include "ui/gl_text_mgr.h"

namespace {
VM::VMObject* gpClass = nullptr;
unsigned gnClassGeneration = 0; // the script machine the class table belongs to

// The mesh is drawn with a text texture on one of its materials.
constexpr u16 kMeshTextTexture = 0x0040;

u32 Raw(int slot) {
    return VM::GetStack(slot)->value;
}

// A number argument truncated to an integer; false (reported) when it is none or out of range.
bool IntArg(const char* fn, int slot, int* out) {
    float v;
    if (!ScriptArg::Number(slot, &v)) return false;
    if (!(v > -2147483520.0f && v < 2147483520.0f)) {
        VM::Error("textmgr:%s() : argument %d is no finite number", fn, slot);
        return false;
    }
    *out = int(v);
    return true;
}

int AlignOf(u32 key) {
    switch (key) {
    case Cinder::Crc32("align_left").Value(): return 2;
    case Cinder::Crc32("align_center").Value(): return 1;
    case Cinder::Crc32("align_right").Value(): return 4;
    case Cinder::Crc32("align_top").Value(): return 8;
    case Cinder::Crc32("align_bottom").Value(): return 16;
    default: return 0;
    }
}

// Fills the script's text with up to four integers. Only integer conversions (d i u x X c, with
// flags, width and precision) take an argument; anything else is copied as it stands, so text from
// data never reads arguments that are not there.
void FormatInts(char* out, size_t size, const char* format, const int* args, int count) {
    size_t n = 0;
    int next = 0;
    auto put = [&](const char* s, size_t len) {
        for (size_t i = 0; i < len && n + 1 < size; ++i)
            out[n++] = s[i];
    };
    for (const char* p = format; *p;) {
        if (*p != '%') {
            put(p++, 1);
            continue;
        }
        if (p[1] == '%') {
            put("%", 1);
            p += 2;
            continue;
        }
        const char* q = p + 1;
        while (*q && std::strchr("-+ #0", *q))
            ++q;
        while (*q >= '0' && *q <= '9')
            ++q;
        if (*q == '.')
            for (++q; *q >= '0' && *q <= '9';)
                ++q;
        if (*q && std::strchr("diuxXc", *q) && next < count && q - p < 16) {
            char conversion[20];
            std::memcpy(conversion, p, size_t(q - p + 1));
            conversion[q - p + 1] = 0;
            char piece[64];
            const int len = std::snprintf(piece, sizeof piece, conversion, args[next++]);
            if (len > 0) put(piece, size_t(len) < sizeof piece ? size_t(len) : sizeof piece - 1);
            p = q + 1;
        } else {
            put(p++, 1);
        }
    }
    out[n] = 0;
}

void DSetTextTexture(int nargs, int result) {
    VM::ReturnNil(result);
    if (nargs < 9) {
        VM::Error("textmgr:settexttexture() : takes at least 8 parameters, not %i", nargs - 1);
        return;
    }
    int slot = 0, width = 0, height = 0, lineHeight = 0;
    if (!IntArg("settexttexture", 1, &slot) || !IntArg("settexttexture", 2, &width) ||
        !IntArg("settexttexture", 3, &height) || !IntArg("settexttexture", 4, &lineHeight))
        return;
    if (lineHeight < 0) {
        VM::Error("textmgr:settexttexture() : line height %d", lineHeight);
        return;
    }
    const char* text = "";
    if (VM::IsString(5)) {
        if (VM::VMObject* s = VM::GetString(5)) text = s->Text();
    } else if (VM::IsUserdata(5)) {
        if (const char* s = DB_GetString(Raw(5))) text = s;
    }
    int keep = 0;
    if (nargs > 9 && !IntArg("settexttexture", 9, &keep)) return;
    const int numbers = nargs > 10 ? nargs - 10 : 0;
    char buffer[256];
    if (numbers >= 1 && numbers <= 4) {
        int values[4] = {};
        for (int i = 0; i < numbers; ++i)
            if (!IntArg("settexttexture", 10 + i, &values[i])) return;
        FormatInts(buffer, sizeof buffer, text, values, numbers);
    } else {
        std::snprintf(buffer, sizeof buffer, "%s", text);
    }
    glTextMgr::SetSize(Cinder::Crc32::FromKey(Raw(8)));
    glTextMgr::CreateTextTexture(slot, width, height, unsigned(lineHeight), AlignOf(Raw(6)), AlignOf(Raw(7)), buffer,
                                 keep ? 1u : 0u);
}

void DClearTextTexture(int, int result) {
    VM::ReturnNil(result);
    int slot = 0;
    if (IntArg("cleartexttexture", 1, &slot)) glTextMgr::ClearTextTexture(slot);
}

// The mesh entry of the container's mesh component, or null (reported).
Mesh3dStr* ContainerMesh(const char* fn, u32 key) {
    ComponentContainer* c = ComponentContainerMgr::FindContainer(int(key));
    auto* mesh = c ? static_cast<MeshComponent*>(c->GetComponentByType(int(MeshComponent::kTypeId))) : nullptr;
    Mesh3dStr* entry = mesh ? mesh->GetMesh3dStr() : nullptr;
    if (!entry) VM::Error("textmgr:%s() : container 0x%08X has no mesh", fn, key);
    return entry;
}

// The material of a ready mesh, or null (reported).
Mesh3dMaterial* MeshMaterial(Mesh3d_Wii* mesh, int index) {
    Mesh3dData_Wii* data = mesh ? mesh->meshData.get() : nullptr;
    Mesh3dMaterial* m = data && index >= 0 ? Mesh3dData_Material(data, u32(index)) : nullptr;
    if (!m) OSReport("textmgr: the mesh has no material %d\n", index);
    return m;
}

void DResetMeshTexture(int, int result) {
    VM::ReturnNil(result);
    int material = 0;
    if (!IntArg("resetmeshtexture", 2, &material)) return;
    Mesh3dStr* entry = ContainerMesh("resetmeshtexture", Raw(1));
    Mesh3d_Wii* mesh = entry ? entry->Mesh() : nullptr;
    if (!mesh) return;
    Mesh3dMaterial* m = MeshMaterial(mesh, material);
    if (!m) return;
    mesh->flags |= kMeshTextTexture;
    if (m->mapCount) Mesh3dMaterial_Map(m, 0)->texture = GLTextureMgr::FindTexture(0);
    m->flags |= MTL_HIDDEN;
}

// The record of an apply, packed into the callback's user value: slot, material and colour word.
uintptr_t PackApply(int slot, int material, u32 colour) {
    return uintptr_t(u64(colour) << 24 | u64(u32(material) & 0xFFFFF) << 4 | u64(u32(slot) & 0xF));
}

void TextTextureMeshDataResolveCallBack(StreamDataEntry* entry, void* user) {
    const u64 record = u64(reinterpret_cast<uintptr_t>(user));
    const int slot = int(record & 0xF);
    const int material = int((record >> 4) & 0xFFFFF);
    const u32 colour = u32(record >> 24);
    Mesh3d_Wii* mesh = entry ? static_cast<Mesh3dStr*>(entry)->Mesh() : nullptr;
    Mesh3dMaterial* m = mesh ? MeshMaterial(mesh, material) : nullptr;
    if (!m) return;
    mesh->flags |= kMeshTextTexture;
    m->flags &= u16(~(MTL_HIDDEN | MTL_OPAQUE));
    if (!m->mapCount) return;
    Mesh3dMap* map = Mesh3dMaterial_Map(m, 0);
    map->color[0] = u8(colour >> 24);
    map->color[1] = u8(colour >> 16);
    map->color[2] = u8(colour >> 8);
    map->color[3] = u8(colour);
    map->texture = GLTextureMgr::FindTexture(glTextMgr::TextTextureName(slot));
}

void DApplyTextTexture(int nargs, int result) {
    VM::ReturnNil(result);
    if (nargs < 8) {
        VM::Error("textmgr:applytexttexture() : takes 7 parameters, not %i", nargs - 1);
        return;
    }
    int slot = 0, material = 0;
    if (!IntArg("applytexttexture", 1, &slot) || !IntArg("applytexttexture", 3, &material)) return;
    if (slot < 0 || slot >= glTextMgr::kTextTextures || material < 0 || material > 0xFFFFF) {
        VM::Error("textmgr:applytexttexture() : slot %d or material %d is out of range", slot, material);
        return;
    }
    // the colour word: the last value in its first byte, the first in its fourth
    u32 colour = 0;
    for (int i = 0; i < 4; ++i) {
        float v = ScriptArg::NumberOr(4 + i, 0.0f);
        v = v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; // NaN too
        colour = colour << 8 | u32(v * 255.0f);
    }
    // the words go: alpha, blue, green, red
    colour = (colour & 0xFF) << 24 | (colour & 0xFF00) << 8 | (colour >> 8 & 0xFF00) | colour >> 24;
    Mesh3dStr* entry = ContainerMesh("applytexttexture", Raw(2));
    if (!entry) return;
    // at once when the mesh is there, else when it arrives (a full node pool is reported by the entry)
    entry->AddResolveCallback(TextTextureMeshDataResolveCallBack,
                              reinterpret_cast<void*>(PackApply(slot, material, colour)),
                              u32(reinterpret_cast<uintptr_t>(entry)));
}
} // namespace

void glTextMgr::InitKestrelClass() {
    if (!VM::IsCreated()) return;
    if (gpClass && gnClassGeneration != VM::Generation()) gpClass = nullptr;
    if (!gpClass) {
        struct Fn {
            const char* name;
            int params;
            VM::NativeFn fn;
        };
        static const Fn fns[] = {
            {"settexttexture", -1, DSetTextTexture},
            {"cleartexttexture", 2, DClearTextTexture},
            {"resetmeshtexture", 3, DResetMeshTexture},
            {"applytexttexture", -1, DApplyTextTexture},
        };
        gpClass = VM::NewTable(nullptr);
        if (!gpClass) return;
        gnClassGeneration = VM::Generation();
        VM::LockObject(gpClass);
        for (const Fn& f : fns) {
            char longName[48];
            std::snprintf(longName, sizeof longName, "textmgr_%s", f.name);
            DScriptMgr::AddClassFunction(gpClass, f.name, longName, f.params, f.fn, nullptr);
        }
    }
    if (VM::VMObject* global = VM::NewTable(gpClass)) VM::SetVarTable(Cinder::Crc32("textmgr").Value(), global);
}

void glTextMgr::DestroyKestrelClass() {
    if (gpClass && VM::IsCreated() && gnClassGeneration == VM::Generation()) VM::UnlockObject(gpClass);
    gpClass = nullptr;
}
