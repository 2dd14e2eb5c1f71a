// "aicreatetable": one non-player character made from a script table of fields.
#include <cmath>

#include "ai/ai_desc.h"
#include "ai/ai_spatial_mgr.h"
#include "core/components/component_container.h"
#include "core/endian.h"
#include "core/matrix.h"
#include "core/rom_instance.h"
#include "core/script/desc_mgr.h"
#include "core/stream/rom_instance_str.h"
#include "core/script/script_args.h"
#include "game/mission.h"
#include "platform/game_state.h"
#include "platform/persistence_mgr.h"

namespace {

// The mission store's list of NPCs that are gone for good: a count and that many name keys.
constexpr u32 kGoneNpcsKey = 0x9E9C46B7;
constexpr u32 kDefaultAnimTable = 0x75EB13FF;
constexpr u32 kContainerField = 0xCB1F3E21;
constexpr u32 kPersonArgField = 0x35963CF1;
constexpr u32 kVoLookupField = 0x333D6BD4;
constexpr u32 kSpawnAltField = 0x99147160;
constexpr u32 kSpawnExtraField = 0xCE7947A0;
constexpr u32 kPlacementField = 0x09CDCCF4;
constexpr u32 kPhysicalA = 0xA6A43C1B;
constexpr u32 kPhysicalB = 0x1A25A210;
constexpr u32 kVisionDefault = 0x0C751B40;
constexpr u32 kVision1 = 0x8C65590E;
constexpr u32 kVision2 = 0x78091523;

// A field set to nil reads the same as a missing one, so the defaults of the readers below apply
// to both.
const VM::VarType* Field(VM::VMObject* t, u32 key) {
    const VM::VarType* v = VM::GetTableVar(t, key);
    return v && v->type != VM::TYPE_NIL ? v : nullptr;
}
// Returns the field's 32 bits whatever its type, which suits name keys. A number would come back
// as the bits of its float, so numeric fields go through Int instead.
u32 Raw(VM::VMObject* t, u32 key, u32 def = 0) {
    const VM::VarType* v = Field(t, key);
    return v ? v->value : def;
}
int Int(VM::VMObject* t, u32 key, int def) {
    const VM::VarType* v = Field(t, key);
    if (!v || v->type != VM::TYPE_NUMBER) return def;
    const float f = v->Number();
    // The range is tested before the cast because converting a float outside int's range is
    // undefined in C++. The cast truncates: 2.9 gives 2 and -2.9 gives -2, while a NaN or 3e9
    // gives the default.
    return std::isfinite(f) && std::fabs(f) < 2.1e9f ? int(f) : def;
}
VM::VMObject* Fn(VM::VMObject* t, u32 key) {
    const VM::VarType* v = Field(t, key);
    return v && v->type == VM::TYPE_FUNCTION ? v->Object() : nullptr;
}
// Numbers are compared as floats, so -0.0 counts as zero although its bits are not. Other types
// count as set when their raw value is not 0.
bool NonZero(VM::VMObject* t, u32 key) {
    const VM::VarType* v = Field(t, key);
    if (!v) return false;
    return v->type == VM::TYPE_NUMBER ? v->Number() != 0.0f : v->value != 0;
}

// Whether the mission store lists the name among the NPCs gone for good. The count is taken only
// as far as the record's bytes reach.
bool IsGone(u32 name) {
    unsigned size = 0;
    const u8* rec = static_cast<const u8*>(GameState::GetMissionPersistence()->Load(kGoneNpcsKey, &size));
    // The size test also keeps the unsigned "size - 4" below from wrapping round.
    if (!rec || size < 4) return false;
    u32 count = ReadBE32(rec);
    // A 12-byte record has room for (12 - 4) / 4 = 2 names, so a stored count of 5 is cut to 2.
    if (count > (size - 4) / 4) count = (size - 4) / 4;
    for (u32 i = 0; i < count; ++i)
        if (ReadBE32(rec + 4 + 4 * i) == name) return true;
    return false;
}

} // namespace

void Mission::AiCreateTable(VM::VMObject* t) {
    const u32 marker = Raw(t, Cinder::Crc32("marker"));
    // An NPC without a name goes by its marker key, here and in the list of gone NPCs.
    const u32 name = Raw(t, Cinder::Crc32("name"), marker);
    // Tested before anything is allocated, so there is nothing to undo on this way out.
    if (IsGone(name)) return;
    // of its own type only: a record of another type under the name is no class
    const auto* classDesc = static_cast<const AiClassDesc*>(
        DescMgr::FindID(int(Raw(t, Cinder::Crc32("aiclass"))), int(kAiClassType)));
    const u32 person = Raw(t, Cinder::Crc32("person"));
    const u32 character = Raw(t, Cinder::Crc32("character"));
    const u32 animTable = Raw(t, Cinder::Crc32("animtable"), kDefaultAnimTable);
    const u32 container = Raw(t, kContainerField);
    const int personArg = Int(t, kPersonArgField, -1);
    VM::VMObject* createCB = Fn(t, Cinder::Crc32("createcb"));
    VM::VMObject* deathCB = Fn(t, Cinder::Crc32("deathcb"));
    VM::VMObject* deleteCB = Fn(t, Cinder::Crc32("deletecb"));
    const VM::VarType* objectField = Field(t, kVoLookupField);
    VM::VMObject* voLookup = objectField && VM::IsVMObject(objectField) ? objectField->Object() : nullptr;
    const int priority = Int(t, Cinder::Crc32("priority"), 2);

    // The flags start from one of two exclusive bits and the rest are added. Each bit is added at
    // most once, so the sums act like ORs: alternate spawn, kPhysicalB and the extra field give
    // 512 + 4 + 1024 = 1540.
    u32 spawnFlags = NonZero(t, kSpawnAltField) ? 512 : 128;
    const u32 physical = Raw(t, Cinder::Crc32("physical"));
    if (physical == kPhysicalA)
        spawnFlags += 2;
    else if (physical == kPhysicalB)
        spawnFlags += 4;
    if (NonZero(t, kSpawnExtraField)) spawnFlags += 1024;

    // Stays 0 when the field is absent, names the default mode or holds an unknown key; only the
    // unknown key is reported.
    int vision = 0;
    if (const VM::VarType* v = Field(t, Cinder::Crc32("visionmode"))) {
        if (v->value == kVision1)
            vision = 1;
        else if (v->value == kVision2)
            vision = 2;
        else if (v->value != kVisionDefault)
            VM::Error("Mission::DAiCreateTable - Error, table.visionmode unrecognized mode!");
    }

    // A null result ends the call with no create request made.
    AiNpc* npc = AiSpatialMgr::AiAlloc(int(name), priority);
    if (!npc) return;

    bool placed = false;
    V_t position{};
    float angle = 0;
    // With a component container in this field the NPC is placed relative to it: the marker's own
    // transform is carried into the world by the container's matrix. If a step fails, placed stays
    // false and the marker alone is used.
    if (const VM::VarType* c = Field(t, kPlacementField)) {
        KestrelObject* o = KestrelObject::GetThis(c, int(ComponentContainer::kTypeId));
        if (o && o->IsKestrelType(int(ComponentContainer::kTypeId))) {
            auto* container = static_cast<ComponentContainer*>(o);
            if (RomInstanceStr* str = RomInstanceStr::Create(marker, 0, 0)) {
                if (const ::RomInstance* inst = str->RomInstance()) {
                    Mtx_t local, world;
                    Mtx_QV(&local, &inst->rotation, &inst->position);
                    // Local comes first and the container second, which fits matrices that keep
                    // their translation in row 3, as the next line reads it. Swapping the two
                    // would apply the container's transform before the marker's.
                    PSMTX44Concat(&local, container->GetCompMtx(), &world);
                    // Position and angle are copied to locals here because inst was reached
                    // through str, which is released below.
                    position = V_t{{world.m[3][0], world.m[3][1], world.m[3][2]}};
                    // The heading in radians of the matrix's third row on the x-z plane: a row
                    // along +x gives 0, one along +z gives about 1.57.
                    angle = std::atan2(world.m[2][2], world.m[2][0]);
                    placed = true;
                }
                str->Delete(0); // the one reference taken above
            }
        }
    }
    // The two overloads get the same arguments except for the place: a world position and angle
    // here, the marker's key in the other. A change to one argument list usually belongs in both.
    if (placed)
        AiSpatialMgr::AiCreateRequestNormal(npc, classDesc, int(person), int(character), int(animTable), int(container),
                                            personArg, createCB, deathCB, deleteCB, voLookup, priority, 4,
                                            int(spawnFlags), vision, &position, angle, 0, nullptr, nullptr, nullptr,
                                            nullptr, 0);
    else
        AiSpatialMgr::AiCreateRequestNormal(npc, classDesc, int(person), int(character), int(animTable), int(container),
                                            personArg, createCB, deathCB, deleteCB, voLookup, priority, 4,
                                            int(spawnFlags), vision, int(marker), 0, nullptr, nullptr, nullptr,
                                            nullptr, 0);
    npc->AddMission(this);
    npc->KestrelDeactivate();
}
