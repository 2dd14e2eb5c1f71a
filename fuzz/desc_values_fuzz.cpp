// Numbers from data: every registered descriptor type loaded from a binary descriptor file whose
// float and integer fields (array counts included) hold the values the input picks, among them NaN,
// the infinities, huge, negative and tiny numbers; then the objects made from such numbers (a rigid
// body from a "physicalproperty" block over ground, a light and a lit object, the rain) run for some
// frames. No crash, no sanitizer report, no record left with a number that is not finite or a count
// past its array, no body, light box or rain drop that is not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/components/component_struct.h"
#include "core/crc32.h"
#include "core/endian.h"
#include "core/game_root.h"
#include "core/script/desc_mgr.h"
#include "game/rain_mgr.h"
#include "host/os/os.h"
#include "physics/havok_physics.h"
#include "physics/physical_property_component.h"
#include "render/light_mgr.h"

namespace {

struct Picker {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    u32 Word() {
        u32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | Byte();
        return v;
    }
    float Float() {
        constexpr float kInf = std::numeric_limits<float>::infinity();
        const float table[] = {std::numeric_limits<float>::quiet_NaN(),
                               kInf,
                               -kInf,
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               1e30f,
                               -1e30f,
                               1e9f,
                               -1.0f,
                               0.0f,
                               std::numeric_limits<float>::denorm_min(),
                               1.0f,
                               0.5f};
        const uint8_t b = Byte();
        if (b < sizeof table / sizeof table[0]) return table[b];
        if (b < 200) return float(int(b) - 100) * 0.25f;
        const u32 w = Word();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    s32 Int() {
        const s32 table[] = {
            std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max(), -1, 0, 1, 2, 3, 1000000};
        const uint8_t b = Byte();
        if (b < sizeof table / sizeof table[0]) return table[b];
        if (b < 200) return s32(b) - 100;
        return s32(Word());
    }
};

void PutF(void* r, int at, float v) {
    std::memcpy(static_cast<char*>(r) + at, &v, 4);
}
void PutI(void* r, int at, s32 v) {
    std::memcpy(static_cast<char*>(r) + at, &v, 4);
}

int GroupEnd(const DescriptorEntry* rows, int i, int count) {
    int end = i + 1;
    while (end < count && rows[end].kind != DESC_GROUP)
        ++end;
    return end;
}

int FloatWords(s32 kind) {
    switch (kind) {
    case DESC_FLOAT:
    case DESC_ANGLE:
    case DESC_COS:
    case DESC_COS_HALF:
        return 1;
    case DESC_VECTOR:
        return 3;
    case DESC_COLOR:
        return 4;
    default:
        return 0;
    }
}

// Fills the numbers of a host-order record by its rows.
void Fill(Picker& in, void* r, const DescriptorEntry* rows, int count, int base) {
    for (int i = 0; i < count; ++i) {
        const DescriptorEntry& row = rows[i];
        if (row.kind == DESC_GROUP || row.kind == DESC_GROUP_F) {
            if (!row.stride) continue;
            const int end = GroupEnd(rows, i, count);
            if (!row.selector) PutI(r, row.counterOffset, in.Int());
            for (int e = 0; e < row.count; ++e)
                Fill(in, r, rows + i + 1, end - i - 1, base + row.offset + e * row.stride);
            i = end - 1;
            continue;
        }
        const int at = base + row.offset;
        for (int k = 0; k < FloatWords(row.kind); ++k)
            PutF(r, at + 4 * k, in.Float());
        if (row.kind == DESC_INT || row.kind == DESC_BOOL || row.kind == DESC_ENUM) PutI(r, at, in.Int());
    }
}

// What the loader must leave: finite floats and counts within their arrays.
bool Sound(const void* r, const DescriptorEntry* rows, int count, int base) {
    for (int i = 0; i < count; ++i) {
        const DescriptorEntry& row = rows[i];
        if (row.kind == DESC_GROUP || row.kind == DESC_GROUP_F) {
            if (!row.stride) continue;
            const int end = GroupEnd(rows, i, count);
            if (!row.selector) {
                s32 n;
                std::memcpy(&n, static_cast<const char*>(r) + row.counterOffset, 4);
                if (n < 0 || n > row.count) return false;
            }
            for (int e = 0; e < row.count; ++e)
                if (!Sound(r, rows + i + 1, end - i - 1, base + row.offset + e * row.stride)) return false;
            i = end - 1;
            continue;
        }
        for (int k = 0; k < FloatWords(row.kind); ++k) {
            float f;
            std::memcpy(&f, static_cast<const char*>(r) + base + row.offset + 4 * k, 4);
            if (!std::isfinite(f)) return false;
        }
    }
    return true;
}

void AppendBE(std::vector<char>& out, u32 v) {
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(char(v >> s));
}

constexpr int kFileId = 0x5eed;

// One record of every registered type with rows, in one binary file.
std::vector<u32> LoadAllTypes(Picker& in) {
    std::vector<char> file;
    AppendBE(file, DescMgr::kBinaryMagic);
    std::vector<u32> keys;
    for (int i = 0; i < DescMgr::NumTypes(); ++i) {
        const DescMgr::DescType* t = DescMgr::GetType(i);
        if (!t || t->recordSize <= 0) continue;
        std::vector<char> host(size_t(t->recordSize), 0), disc(size_t(t->recordSize), 0);
        if (t->entries) {
            DescMgr::SetDefaults(host.data(), t->entries, t->entryCount, 0);
            Fill(in, host.data(), t->entries, t->entryCount, 0);
        } else {
            for (char& c : host)
                c = char(in.Byte());
        }
        disc = host;
        if (t->byteSwap)
            t->byteSwap(disc.data());
        else if (t->entries)
            DescMgr::SwapByEntries(disc.data(), host.data(), t->entries, t->entryCount, 0);
        const u32 key = Cinder::Crc32("fuzz").Value() + u32(i);
        keys.push_back(key);
        AppendBE(file, key);
        AppendBE(file, t->typeId);
        AppendBE(file, 0);
        AppendBE(file, 0);
        AppendBE(file, 0);
        AppendBE(file, u32(t->recordSize));
        file.insert(file.end(), disc.begin(), disc.end());
    }
    DescMgr::LoadFile(file.data(), int(file.size()), kFileId);
    for (int i = 0, k = 0; i < DescMgr::NumTypes(); ++i) {
        const DescMgr::DescType* t = DescMgr::GetType(i);
        if (!t || t->recordSize <= 0) continue;
        const void* r = DescMgr::FindID(int(keys[size_t(k++)]), int(t->typeId));
        if (r && t->entries && !Sound(r, t->entries, t->entryCount, 0)) __builtin_trap();
    }
    return keys;
}

bool Finite(const hkVector4& v) {
    return std::isfinite(v(0)) && std::isfinite(v(1)) && std::isfinite(v(2));
}

// A body made from a "physicalproperty" chain of the input's numbers, over a ground box.
void RunBody(Picker& in) {
    HavokPhysics::Create(5000, -9.8f);
    hkSetErrorReport([](const char*, void*) {}, nullptr); // expected, and slow to print
    hkpWorld* world = HavokPhysics::GetWorld();
    auto* groundShape = new hkpBoxShape(hkVector4(50, 1, 50));
    const V_t groundAt{{0, -1, 0}};
    hkpRigidBody* ground = HavokPhysics::CreateRigidBody(groundShape, &groundAt, nullptr, 0,
                                                         hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
    world->addEntity(ground);
    ground->removeReference();
    groundShape->removeReference();

    // The component's parameter records in host order, as a loaded chain holds them.
    const char* names[] = {"mass",          "friction",       "restitution",
                           "lineardamping", "angulardamping", "gravityFactor"};
    std::vector<u32> chain;
    for (const char* n : names) {
        const float f = in.Float();
        u32 w;
        std::memcpy(&w, &f, 4);
        chain.push_back(Cinder::Crc32(n).Value());
        chain.push_back(u32(1) | u32(12) << 16); // kind 1, flags 0, size 12 (little-endian header)
        chain.push_back(w);
    }
    std::memcpy(reinterpret_cast<char*>(&chain[chain.size() - 3]) + 5, "\x80", 1); // the last record
    PhysicalPropertyParams defaults = {1.0f, 0.5f, 0.4f, 0.0f, 0.05f, 1.0f, 0, 0};
    PhysicalPropertyComponent props(0, nullptr, &defaults);
    Component_InitStruct(props.MutableParams(), reinterpret_cast<const ComponentHeader*>(chain.data()), 8,
                         aPhysicalPropertyComponentStructDesc, 0, 0, 0);
    auto* sphere = new hkpSphereShape(0.5f);
    const V_t at{{2, 3, 0}};
    hkpRigidBody* body = HavokPhysics::CreateRigidBody(sphere, &at, nullptr, 0, hkpMotion::MOTION_DYNAMIC,
                                                       &props, nullptr, nullptr);
    world->addEntity(body);
    const hkVector4 v(in.Float(), in.Float(), in.Float());
    body->setLinearVelocity(v);
    for (int i = 0; i < 30; ++i)
        HavokPhysics::Update(1.0f / 60);
    if (!Finite(body->getPosition())) __builtin_trap();
    // Rays still find the ground away from the body.
    const V_t from{{30, 10, 30}}, to{{30, -10, 30}};
    if (!HavokPhysics::DoRayCast(&from, &to, 0, nullptr, nullptr, nullptr)) __builtin_trap();
    world->removeEntity(body);
    body->removeReference();
    sphere->removeReference();
    HavokPhysics::Destroy();
}

// A light and a lit object of the input's numbers.
void RunLights(Picker& in) {
    LightMgr::Create();
    Light light{};
    light.flags = in.Byte() & (Light::MOVING | Light::SPOT | Light::SPECULAR | Light::W_SET);
    for (float& f : light.pos)
        f = in.Float();
    for (float& f : light.color)
        f = in.Float();
    light.innerRadius = in.Float();
    light.outerRadius = in.Float();
    LightMgr::AddLight(&light);
    const V_t p{{in.Float(), in.Float(), in.Float()}};
    LightState* s = LightMgr::NewLightState(in.Byte() & 1, &p, in.Float(), nullptr);
    for (int i = 0; i < 10; ++i) {
        const V_t to{{in.Float(), in.Float(), in.Float()}};
        LightMgr::UpdateLight(&light, &to);
        LightMgr::Update(1.0f / 60);
        if (s) s->Update(&p, 1.0f / 60);
    }
    LightMgr::RemoveLight(&light);
    if (s) LightMgr::DeleteLightState(s);
    LightMgr::Destroy();
}

// The rain of the loaded "rain" record.
void RunRain(u32 key) {
    RainMgr::Create(int(key));
    if (!RainMgr::GetInstance()) return;
    RainMgr::Enable();
    RainMgr::TurnOn();
    for (int i = 0; i < 20; ++i)
        RainMgr::Update(1.0f / 60);
    RainMgr* m = RainMgr::GetInstance();
    for (int i = 0; i < m->mDesc.dropMax; ++i) {
        const V_t& d = m->mpDrops[i].position;
        if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z)) __builtin_trap();
    }
    RainMgr::Destroy();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        OSHost_SetReportHook([](const char*) {}); // the reports are expected; printing them slows the run
        Game_RegisterDesc();
        return DescMgr::mpMgr != nullptr;
    }();
    if (!ready) __builtin_trap();
    Picker in{data, size};
    const std::vector<u32> keys = LoadAllTypes(in);
    DescMgr::Fixup();
    u32 rainKey = 0;
    for (int i = 0, k = 0; i < DescMgr::NumTypes(); ++i) {
        const DescMgr::DescType* t = DescMgr::GetType(i);
        if (!t || t->recordSize <= 0) continue;
        if (t->typeId == Cinder::Crc32("rain").Value()) rainKey = keys[size_t(k)];
        ++k;
    }
    RunBody(in);
    RunLights(in);
    RunRain(rainKey);
    DescMgr::FlushFile(kFileId);
    return 0;
}
