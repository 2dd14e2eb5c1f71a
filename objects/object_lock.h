// Object locks: a component that holds containers of a mission data file loaded. Stand-in until the
// level objects land: only what the mission's unload asks of it.
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"

class ObjectLockComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("objectlock");
    // Releases the container locks the component holds.
    void ForceUnlock();
    // Its "fileid" parameter: the key of the data file it belongs to.
    u32 GetFileId() const;
};
