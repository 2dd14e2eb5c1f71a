// The script class "componentmgr": making containers from scripts.
#include <numbers>

#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/script/script_class_table.h"
#include "core/script/script_mgr.h"
#include "core/stream/rom_instance_str.h"

namespace componentmgr_script {

namespace {

// Its functions are reached through the table of the global "componentmgr" only: a global of a long
// name would outlive the manager.
ScriptClassTable sClass{false};

// The placement of a position table {x, y, z, angle}: turned about the vertical axis by
// pi/2 - angle (degrees in the table, 0 when absent); the origin without a table.
void Placement(int slot, Mtx_t* m) {
    V_t pos{};
    float angle = 0.0f;
    if (VM::IsTable(slot)) DScriptMgr::Table2PosAngle(VM::GetTable(slot), &pos, &angle);
    Mtx_EulerY(m, std::numbers::pi_v<float> / 2 - angle);
    m->m[3][0] = pos.x, m->m[3][1] = pos.y, m->m[3][2] = pos.z, m->m[3][3] = 1.0f;
}

int Flag(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (v->type == VM::TYPE_NUMBER) return v->Number() != 0.0f;
    if (v->type == VM::TYPE_BOOLEAN || v->type == VM::TYPE_USERDATA) return v->value != 0;
    return 0;
}

void ReturnContainer(int result, ComponentContainer* c) {
    if (VM::VMObject* t = c ? c->GetKestrelTable() : nullptr)
        VM::ReturnTable(result, t);
    else
        VM::ReturnNil(result);
}

// create(componentmgr, archetype, position, autoDelete)
void DCreate(int, int result) {
    Mtx_t m;
    Placement(2, &m);
    ReturnContainer(result, ComponentContainerMgr::CreateContainer(&m, int(VM::GetStack(1)->value), Flag(3),
                                                                   0, 0, nullptr));
}

// createfromrominstance(componentmgr, instance, position, autoDelete)
void DCreateFromRomInstance(int, int result) {
    RomInstanceStr* instance = RomInstanceStr::Create(VM::GetStack(1)->value, 0, 0);
    if (!instance) return VM::ReturnNil(result);
    Mtx_t m;
    Placement(2, &m);
    ComponentContainer* c = ComponentContainerMgr::CreateContainer(&m, instance, Flag(3), 0, nullptr);
    instance->Delete(0);
    ReturnContainer(result, c);
}

} // namespace

VM::VMObject* CreateClass() {
    static const ScriptClassRow kRows[] = {
        {"create", "componentmgr_create", 4, DCreate},
        {"createfromrominstance", "componentmgr_createfromrominstance", 4, DCreateFromRomInstance},
    };
    return sClass.Get(kRows);
}

void ReleaseClass() {
    sClass.Destroy();
}

} // namespace componentmgr_script
