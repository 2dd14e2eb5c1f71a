/*
 * Does nothing on unlock and reports file id 0 throughout.
 */
#include "objects/object_lock.h"

void ObjectLockComponent::ForceUnlock() {}

u32 ObjectLockComponent::GetFileId() const {
    return 0;
}
