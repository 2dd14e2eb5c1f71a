// Stand-in: records the calls. Replaced when the city lands.
#include "core/stream/city_mgr_pub.h"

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

void CityMgrPub::DestroyCityInstance(CityGridInstance* row) {
    HostCallLog_Add("CityMgrPub::DestroyCityInstance(%p)", static_cast<void*>(row));
}
