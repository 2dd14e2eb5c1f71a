// Stand-in: records the calls; a row nothing wants lets go of its object. Replaced when the city
// lands.
#include "core/stream/city_mgr_pub.h"

#include "core/components/component_container.h"
#include "core/grid_definition.h"
#include "core/stream/rom_instance_str.h"
#include "host/os/call_log.h"

void CityMgrPub::LockObject(CityGridInstance* row) {
    HostCallLog_Add("CityMgrPub::LockObject(%p)", static_cast<void*>(row));
}

void CityMgrPub::UnlockObject(CityGridInstance* row) {
    HostCallLog_Add("CityMgrPub::UnlockObject(%p)", static_cast<void*>(row));
}

void CityMgrPub::SetObjectDynamicState(CityGridInstance* row, int on) {
    HostCallLog_Add("CityMgrPub::SetObjectDynamicState(%p, %d)", static_cast<void*>(row), on);
}

// Lets go of the row's container and of the instance reference the city keeps with it.
void CityMgrPub::DestroyCityInstance(CityGridInstance* row) {
    HostCallLog_Add("CityMgrPub::DestroyCityInstance(%p)", static_cast<void*>(row));
    ComponentContainer* c = row->container;
    row->container = nullptr;
    if (!c) return;
    c->UnlockByCityMgrNoDelete();
    if (RomInstanceStr* entry = c->GetWorldInstance()) entry->Delete(0);
}
