/*
 * Only logs the calls; no manager instance is ever made.
 */
#include "ui/subtitle_mgr.h"

#include "host/os/call_log.h"

void SubtitleMgr::Create() {
    HostCallLog_Add("SubtitleMgr::Create()");
}
void SubtitleMgr::Destroy() {
    HostCallLog_Add("SubtitleMgr::Destroy()");
}
