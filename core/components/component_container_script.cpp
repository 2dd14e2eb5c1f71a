// The script class "componentcontainer": the functions scripts call on a container's table.
#include <cmath>

#include "core/components/component_container.h"
#include "core/script/script_mgr.h"

// One table shared by the containers of this class; null until GetKestrelClass builds it and again
// after ReleaseClassTable.
KeptClassTable ComponentContainer::ComponentContainer_pClassTable;

namespace {

// Null unless the value leads to an object that confirms the container type; the static_cast
// relies on that check, so callers need only test for null.
ComponentContainer* ContainerOf(const VM::VarType* v) {
    KestrelObject* o = KestrelObject::GetThis(v, int(ComponentContainer::kTypeId));
    return o && o->IsKestrelType(int(ComponentContainer::kTypeId)) ? static_cast<ComponentContainer*>(o)
                                                                   : nullptr;
}

ComponentContainer* This() {
    return ContainerOf(VM::GetStack(0));
}

// Userdata carries the key's 32 bits unchanged, while a float would round most keys above 2^24.
void ReturnKey(int result, u32 key) {
    VM::VarType v{};
    v.Set(VM::TYPE_USERDATA, key);
    VM::ReturnValue(result, &v);
}

void DName(int nargs, int result) {
    ComponentContainer* c = This();
    if (!c) return VM::ReturnNil(result);
    const VM::VarType* parentArg = VM::GetStack(1);
    // The parent's name is returned only for an argument that is the boolean true, and only if
    // there is a parent; every other case falls through to the container's own name. nargs counts
    // the container too, so the argument exists from 2 on.
    if (nargs >= 2 && parentArg->type == VM::TYPE_BOOLEAN && parentArg->value && c->GetParent())
        return ReturnKey(result, u32(c->GetParent()->GetName()));
    ReturnKey(result, u32(c->GetName()));
}

void DMessage(int nargs, int result) {
    ComponentContainer* c = This();
    VM::ReturnNil(result);
    if (!c || nargs < 2) return;
    // The message is taken as the raw bits of the value, so a key passed as userdata arrives
    // unchanged. A missing third argument means 0 for toChildren.
    const int msg = int(VM::GetStack(1)->value);
    const int toChildren = nargs >= 3 ? int(VM::GetStack(2)->value) : 0;
    c->SendMsg(msg, toChildren);
}

void DRelease(int, int result) {
    VM::ReturnNil(result);
    // The result is already stored, and c is not touched after Release, which may have ended its
    // life.
    if (ComponentContainer* c = This()) c->Release();
}

void DAddChild(int, int result) {
    VM::ReturnNil(result);
    ComponentContainer* c = This();
    ComponentContainer* child = ContainerOf(VM::GetStack(1));
    if (!c || !child) return;
    // AddChild refuses a link that would close a loop in the tree; the script gets an error
    // message and the call still returns nil.
    if (!c->AddChild(child, VM::GetAsBool(2), VM::GetAsBool(3)))
        VM::Error("componentcontainer_addchild - Error, %08x is %08x itself or one of its ancestors",
                  unsigned(child->GetName()), unsigned(c->GetName()));
}

void DRemoveChild(int, int result) {
    VM::ReturnNil(result);
    ComponentContainer* c = This();
    ComponentContainer* child = ContainerOf(VM::GetStack(1));
    if (c && child) c->RemoveChild(child);
}

void DIsAttached(int, int result) {
    ComponentContainer* c = This();
    VM::ReturnBool(result, c && c->GetParent() ? 1 : 0);
}

void DGetPosition(int, int result) {
    ComponentContainer* c = This();
    if (!c) return VM::ReturnNil(result);
    const Mtx_t* w = c->GetCompMtx();
    V_t pos;
    pos.x = w->m[3][0], pos.y = w->m[3][1], pos.z = w->m[3][2];
    // Heading about the vertical axis, from the x and z parts of the matrix's third row, in
    // degrees: a row of (0, 0, 1) gives 0, and (1, 0, 0) gives atan2(1, 0) = pi/2, which is 90.
    const float angle = std::atan2(w->m[2][0], w->m[2][2]) * 57.29578f;
    VM::ReturnTable(result, DScriptMgr::PosAngle2Table(&pos, angle));
}

// Replaces only the fourth row, so the rotation and scale in the other rows stay.
void SetTranslation(Mtx_t* m, const V_t& p) {
    m->m[3][0] = p.x, m->m[3][1] = p.y, m->m[3][2] = p.z, m->m[3][3] = 1.0f;
}

// Writes the same position to the local and the world matrix, each keeping its own rotation.
// Without a container or a table nothing changes; the angle of the table has no effect.
void DSetPosition(int, int result) {
    VM::ReturnNil(result);
    ComponentContainer* c = This();
    if (!c || !VM::IsTable(1)) return;
    V_t pos;
    float angle; // read and not used
    DScriptMgr::Table2PosAngle(VM::GetTable(1), &pos, &angle);
    // The getter gives read access only, so a copy is edited and handed back through the setter.
    Mtx_t local = *c->GetLocalMtx();
    SetTranslation(&local, pos);
    c->SetLocalMtx(&local);
    Mtx_t world = *c->GetCompMtx();
    SetTranslation(&world, pos);
    c->SetCompMtx(&world);
    // Its components hear that it moves from now on (a fixed body becomes one that follows). Its own
    // flag is set even when a movable parent makes it movable: it stays movable once detached.
    if (!(c->GetFlags() & ComponentContainer::MOVABLE)) c->EnableMovable();
}

void DCopyMatrix(int, int result) {
    VM::ReturnNil(result);
    ComponentContainer* c = This();
    ComponentContainer* other = ContainerOf(VM::GetStack(1));
    if (!c || !other) return;
    // Copied by value: if both arguments are the same container, or setting c also moves the other
    // one, a pointer could see the matrix change between the two calls.
    const Mtx_t m = *other->GetCompMtx();
    c->SetLocalMtx(&m);
    c->SetCompMtx(&m);
    // Moved as by "setposition": its components hear that it moves from now on.
    if (!(c->GetFlags() & ComponentContainer::MOVABLE)) c->EnableMovable();
}

void DReset(int, int result) {
    VM::ReturnNil(result);
    if (ComponentContainer* c = This()) c->PersistenceReset();
}

} // namespace

// Builds the table on the first call and returns the same one afterwards. Before the VM exists the
// result is null and nothing is remembered, so a later call can still build it.
VM::VMObject* ComponentContainer::GetKestrelClass() {
    if (ComponentContainer_pClassTable || !VM::IsCreated()) return ComponentContainer_pClassTable;
    VM::VMObject* t = VM::NewTable(nullptr);
    if (!t) return nullptr;
    // The lock keeps the table alive while only this static pointer refers to it;
    // ReleaseClassTable gives it back.
    VM::LockObject(t);
    ComponentContainer_pClassTable = t;
    struct Row {
        const char* name;
        const char* longName;
        int params;
        VM::NativeFn fn;
    };
    // The count includes the container itself: "addchild" has 4 for the container, the child and
    // two booleans. The two functions that look at nargs to handle optional arguments have -1.
    static const Row rows[] = {
        {"name", "componentcontainer_name", -1, DName},
        {"message", "componentcontainer_message", -1, DMessage},
        {"release", "componentcontainer_release", 1, DRelease},
        {"addchild", "componentcontainer_addchild", 4, DAddChild},
        {"removechild", "componentcontainer_removechild", 2, DRemoveChild},
        {"isattached", "componentcontainer_isattached", 1, DIsAttached},
        {"getposition", "componentcontainer_getposition", 1, DGetPosition},
        {"setposition", "componentcontainer_setposition", 2, DSetPosition},
        {"copymatrix", "componentcontainer_copymatrix", 2, DCopyMatrix},
        {"reset", "componentcontainer_reset", 1, DReset},
    };
    for (const Row& r : rows)
        DScriptMgr::AddClassFunction(t, r.name, r.longName, r.params, r.fn, nullptr);
    return t;
}

// Clearing the pointer makes a second call do nothing and lets GetKestrelClass build a new table
// later.
void ComponentContainer::ReleaseClassTable() {
    if (!ComponentContainer_pClassTable) return;
    VM::UnlockObject(ComponentContainer_pClassTable);
    ComponentContainer_pClassTable = nullptr;
}
