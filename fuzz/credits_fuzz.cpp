// libFuzzer target: the credits file (lines of text with \h \s \l \r \\ codes, any line ends), handed
// over as the database does (checked, its end line taken off) and scrolled through the credits until they
// are done, with the fewest line slots and a fast scroll. No crash, no sanitizer report, and the credits end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/files/database.h"
#include "core/heap.h"
#include "core/mem_outside.h"
#include "host/dvd/dvd.h"
#include "core/script/desc_mgr.h"
#include "tools/lib/desc_writer.h"
#include "ui/scroll_credits.h"
#include "ui/ui_descs.h"



namespace {
bool Setup() {
    DescMgr::Create(0x10000);
    ScrollCreditsDesc_Register();
    DescXmlWriter w;
    w.Begin("scrollcredits", "scrollcredits");
    w.Row("settings", {{"numlines", "3"}, {"scrollrate", "1000"}, {"textcolor", "255 255 255"}});
    w.End();
    const std::string xml = w.Finish();
    DescMgr::AddXML(xml.c_str(), int(xml.size()), 1);
    DescMgr::Fixup();
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    if (!ready || size > 1u << 14) return 0;
    Mem_SetOutsideEngine(false);
    ScrollCredits::Create();
    if (!ScrollCredits::mpInstance) std::abort();
    // as the database hands a loaded credits file over: its checks (text, its end line), then the lines
    DBFileQEntry entry{};
    std::snprintf(entry.name, sizeof entry.name, "%s", "global/credits.cre");
    entry.size = u32(size);
    entry.data = _Mem_AllocAlign(u32(size ? size : 1), ALIGN_128);
    if (!entry.data) std::abort();
    if (size) std::memcpy(entry.data, data, size);
    ScrollCredits_ExtensionCB_cre(&entry, ".cre", nullptr);
    DVDHost_ClearDamaged();
    // each frame feeds every slot at most one line: a line end per input byte at the most
    const long frames = long(size) + 64;
    long i = 0;
    for (; i < frames && !ScrollCredits::IsDone(); ++i)
        ScrollCredits::Update(nullptr, 1.0f / 60);
    if (!ScrollCredits::IsDone()) {
        std::fprintf(stderr, "credits of %zu bytes not done after %ld frames\n", size, i);
        std::abort();
    }
    ScrollCredits::Destroy();
    Mem_SetOutsideEngine(true);
    return 0;
}
