// Captures the debug output while in scope: everything OSReport prints is appended to gReports.
#pragma once
#include <string>

#include "host/os/os.h"
#include "tests/support/report_text.h"

inline std::string gReports;

struct ReportCapture {
    ReportCapture() {
        gReports.clear();
        OSHost_SetReportHook([](const char* text) { AppendReport(gReports, text); });
    }
    ~ReportCapture() { OSHost_SetReportHook(nullptr); }
};
