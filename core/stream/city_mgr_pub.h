// The city manager's entry points for the objects it made. Stand-in until the city lands: the calls
// are recorded in the host call log.
#pragma once

struct CityGridInstance;

class CityMgrPub {
  public:
    static void LockObject(CityGridInstance* row);
    static void UnlockObject(CityGridInstance* row);
    static void SetObjectDynamicState(CityGridInstance* row, int on);
    // Lets go of the object of a row nothing holds any more (its container and instance entry).
    static void DestroyCityInstance(CityGridInstance* row);
};
