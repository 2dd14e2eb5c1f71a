// The animation entries of placed instance records as the core alone turns them (32-bit words),
// whatever a reader set before (the animation readers set their own once they start); what was set is
// put back.
#pragma once
#include "core/rom_instance.h"
#include "core/rom_instance_fix.h"

struct CoreEntryFixes {
    CoreEntryFixes() {
        for (unsigned t = ROMINST_ANIM_FIRST; t <= ROMINST_ANIM_LAST; ++t) {
            kept[t - ROMINST_ANIM_FIRST] = RomInstance_EntryFix(t);
            RomInstance_SetEntryFix(t, nullptr);
        }
    }
    ~CoreEntryFixes() {
        for (unsigned t = ROMINST_ANIM_FIRST; t <= ROMINST_ANIM_LAST; ++t)
            RomInstance_SetEntryFix(t, kept[t - ROMINST_ANIM_FIRST]);
    }
    CoreEntryFixes(const CoreEntryFixes&) = delete;
    CoreEntryFixes& operator=(const CoreEntryFixes&) = delete;
    RomInstanceEntryFix kept[ROMINST_ANIM_LAST - ROMINST_ANIM_FIRST + 1];
};
