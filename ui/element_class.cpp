/*
 * Builds a script class table into a holder the caller passes in: the first ElementClass_Build
 * fills and locks it, later calls return the same table, and ElementClass_Release unlocks and
 * clears it, so the next build starts afresh.
 */
#include "ui/element_class.h"

#include <string>

#include "core/script/script_mgr.h"
#include "ui/overlay_element.h"

VM::VMObject* ElementClass_Build(KeptClassTable& cls, const char* className, const ElementClassRow* rows,
                                 int n) {
    if (!cls && VM::IsCreated()) {
        cls = VM::NewTable(nullptr);
        if (!cls) return nullptr;
        VM::LockObject(cls);
        OverlayElement::AddBaseKestrelFunctions(cls, className);
        for (int i = 0; i < n; ++i) {
            const std::string longName = std::string(className) + "_" + rows[i].name;
            DScriptMgr::AddClassFunction(cls, rows[i].name, longName.c_str(), rows[i].count, rows[i].fn,
                                         nullptr);
        }
    }
    return cls;
}

void ElementClass_Release(KeptClassTable& cls) {
    if (cls && VM::IsCreated()) VM::UnlockObject(cls);
    cls = nullptr;
}
