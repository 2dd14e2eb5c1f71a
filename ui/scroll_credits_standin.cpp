// Stand-in: records the call. Deleted when the user interface lands.
#include "ui/scroll_credits.h"

#include "host/os/call_log.h"

void ScrollCredits::LoadCredits(const char*, unsigned length) {
    HostCallLog_Add("ScrollCredits::LoadCredits(%u bytes)", length);
}
