/*
 * Makes an entity perceivable to NPCs: it marks the entity's trigger so that listeners can pick it
 * out, and holds the class, ranges and on/off state that go with it. Parameters arrive through the
 * constructor or LoadParams and must be in place before Init, which derives the numeric type from
 * them. Messages and persistence then change only the on/off state. Scripts can ask for the type
 * key and for the object behind the component.
 */
#include "ai/ai_world_db_entry_component.h"

#include <cstring>

#include "ai/ai_world_db.h"
#include "character/person_sim.h"
#include "core/components/archetype_mgr.h"
#include "core/components/component_container.h"
#include "core/components/persistence_words.h"
#include "core/script/script_class_table.h"
#include "core/script/script_mgr.h"
#include "physics/trigger_component.h"

namespace {

// The index is the type number. Slot 0 only keeps the numbering aligned, since both lookups below
// cover 1 to 9.
constexpr u32 kTypeKeys[10] = {Cinder::Crc32("any").Value(), 0x170BBA4E, 0x33A18B73, 0xC551200C, 0x8FD1CCC7,
                               0x6092ECE6, 0x42C18C44, 0xF6824473, 0xEC0A8716, 0x70BCC31E};

#define ROW(name, type, field) {Cinder::Crc32(name).Value(), type, offsetof(AiWorldDbEntryParams, field), 0, nullptr, 0}

} // namespace

// The row count 8 is repeated in LoadParams and in the factory's Create, so a new row means
// changing all three.
const ComponentStructDescEntry aAiWorldDbEntryComponentStructDesc[8] = {
    ROW("startOn", CFT_WORD, startOn),        ROW("turnOnMessage", CFT_WORD, turnOnMessage),
    ROW("turnOffMessage", CFT_WORD, turnOffMessage), ROW("type", CFT_WORD, type),
    ROW("range", CFT_FLOAT, range),          ROW("vision", CFT_FLOAT, vision),
    ROW("threat", CFT_FLOAT, threat),        ROW("attack", CFT_FLOAT, attack),
};
#undef ROW


AiWorldDbEntryComponent::AiWorldDbEntryComponent(int name, ComponentContainer* container, const void* params)
    : Component(name, container) {
    // Copies the full struct size, so params must point to a complete AiWorldDbEntryParams.
    if (params) std::memcpy(&mParams, params, sizeof mParams);
}

// The record is reference counted by the entries and may outlive this component, so only its back
// pointer is cut here and nothing is freed.
AiWorldDbEntryComponent::~AiWorldDbEntryComponent() {
    // every entry of the entity becomes not valid at once
    if (mpShared) mpShared->component = nullptr;
    mpShared = nullptr;
}

bool AiWorldDbEntryComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kClassId || Component::IsKestrelType(typeId);
}

u32 AiWorldDbEntryComponent::TypeToCrc32(int type) {
    return type >= 1 && type <= 9 ? kTypeKeys[type] : 0;
}

// Reverse of TypeToCrc32: 0xC551200C gives 3, and 3 gives that key back. An unknown key, or the
// one for "any", gives 0.
int AiWorldDbEntryComponent::Crc32ToType(u32 key) {
    for (int i = 1; i <= 9; ++i)
        if (kTypeKeys[i] == key) return i;
    return 0;
}

void AiWorldDbEntryComponent::LoadParams(const ComponentHeader* first, int fromArchetype) {
    Component_InitStruct(&mParams, first, 8, aAiWorldDbEntryComponentStructDesc, mvName,
                         mpContainer ? mpContainer->GetName() : 0, fromArchetype);
}

void AiWorldDbEntryComponent::Init() {
    if (mpContainer) {
        if (auto* t = static_cast<TriggerComponent*>(mpContainer->GetComponentByType(int(TriggerComponent::kTypeId)))) {
            // The userdata leads from the trigger back to this component.
            t->SetUserdata(this);
            t->AddCollisionFilter(int(kTriggerBit));
            t->CommitCollisionFilter();
        }
    }
    // Runs even without a container or trigger, so the type is set in every case.
    mnType = Crc32ToType(mParams.type);
}

void AiWorldDbEntryComponent::Message(int msg) {
    // A message parameter left at 0 would otherwise match message 0.
    if (!msg) return;
    // If both parameters hold the same message, turning on wins.
    if (u32(msg) == mParams.turnOnMessage)
        TurnOn();
    else if (u32(msg) == mParams.turnOffMessage)
        TurnOff();
}

// Must read exactly what PersistenceSave writes, one word; any nonzero value becomes 1.
void* AiWorldDbEntryComponent::PersistenceLoad(void* cursor) {
    mnOn = LoadWord(cursor) ? 1 : 0;
    return cursor;
}

void* AiWorldDbEntryComponent::PersistenceSave(void* cursor) {
    return SaveWord(cursor, u32(mnOn));
}

void AiWorldDbEntryComponent::PersistenceReset() {
    mnOn = mParams.startOn ? 1 : 0;
}

namespace {

// The type check guards the downcast; on null the script functions return nil.
AiWorldDbEntryComponent* Self() {
    KestrelObject* o = KestrelObject::GetThis(int(AiWorldDbEntryComponent::kClassId));
    return o && o->IsKestrelType(int(AiWorldDbEntryComponent::kClassId)) ? static_cast<AiWorldDbEntryComponent*>(o)
                                                                          : nullptr;
}

void DGetType(int, int result) {
    AiWorldDbEntryComponent* c = Self();
    if (!c) return VM::ReturnNil(result);
    // The key itself travels as the pointer value, so it must never be dereferenced. Type 0 yields
    // a null pointer.
    VM::ReturnUserdata(result, reinterpret_cast<void*>(uintptr_t(AiWorldDbEntryComponent::TypeToCrc32(c->GetEntryType()))));
}

void DGetObj(int, int result) {
    AiWorldDbEntryComponent* c = Self();
    if (!c) return VM::ReturnNil(result);
    // The cast relies on mpObject being a PersonSim whenever the type is TYPE_PERSON. A person
    // without an object falls through to the container's table.
    if (c->GetEntryType() == AiWorldDbEntryComponent::TYPE_PERSON && c->mpObject) {
        auto* p = static_cast<PersonSim*>(c->mpObject);
        return VM::ReturnTable(result, p->GetKestrelTable());
    }
    ComponentContainer* container = c->GetContainer();
    VM::ReturnTable(result, container ? container->GetKestrelTable() : nullptr);
}

const ScriptClassRow kRows[] = {
    {"gettype", "aiworlddbentrycomponent_gettype", 1, DGetType},
    {"getobj", "aiworlddbentrycomponent_getobj", 1, DGetObj},
};

ScriptClassTable sClassTable;

} // namespace

VM::VMObject* AiWorldDbEntryComponent::GetKestrelClass() {
    return sClassTable.Get(kRows);
}

void AiWorldDbEntryComponent::DestroyKestrelClass() {
    sClassTable.Destroy();
}

namespace {

class AiWorldDbEntryComponentFactory : public ComponentFactory {
  public:
    // Runs during static initialization, so it only queues the factory; the real registration
    // waits for Create.
    AiWorldDbEntryComponentFactory() { ComponentFactoryMgr::PreRegister(this); }
    void Create() override {
        ComponentFactory::Create();
        ComponentFactoryMgr::Register(int(AiWorldDbEntryComponent::kTypeId), this);
        ArchetypeMgr::RegisterComponent(int(AiWorldDbEntryComponent::kTypeId), int(sizeof(AiWorldDbEntryParams)),
                                        aAiWorldDbEntryComponentStructDesc, 8);
    }
    Component* CreateComponent(int name, ComponentContainer* container, void* params) override {
        return new AiWorldDbEntryComponent(name, container, params);
    }
};

AiWorldDbEntryComponentFactory gAiWorldDbEntryCompFact;

} // namespace

// Empty on purpose: a call from elsewhere makes the linker keep this object file, and with it the
// global factory that registers itself.
void AiWorldDbEntryComponentFactoryForceLink() {}
