// Stand-in: records the calls and scrolls the credits' lines. Deleted when the user interface lands.
#include "ui/scroll_credits.h"

#include <string>
#include <vector>

#include "core/boot_wii.h"
#include "host/os/call_log.h"
#include "ui/gl_text_mgr.h"

namespace {
std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
}
bool sRunning = false;
float sTime = 0;
} // namespace

// Splits at each '\n' and drops '\r', so both styles of line end give the same lines. Blank lines
// are kept, as they space the credits.
void ScrollCredits::LoadCredits(const char* data, unsigned length) {
    HostCallLog_Add("ScrollCredits::LoadCredits(%u bytes)", length);
    Lines().clear();
    std::string line;
    for (unsigned i = 0; i < length; ++i) {
        if (data[i] == '\n') {
            Lines().push_back(line);
            line.clear();
        } else if (data[i] != '\r') {
            line += data[i];
        }
    }
    // A last line without a newline still counts, while a newline at the very end adds no empty
    // line.
    if (!line.empty()) Lines().push_back(line);
}

void ScrollCredits::Create() {
    HostCallLog_Add("ScrollCredits::Create()");
    sRunning = true;
    sTime = 0;
}

void ScrollCredits::Destroy() {
    HostCallLog_Add("ScrollCredits::Destroy()");
    sRunning = false;
}

void ScrollCredits::Update(const Input*, float t) {
    if (sRunning) sTime += t;
}

// Also true when nothing runs, so a caller waiting for the end is not held up.
bool ScrollCredits::IsDone() {
    return !sRunning || sTime >= kStandinSeconds;
}

void ScrollCredits::Render() {
    if (!sRunning) return;
    const std::vector<std::string>& lines = Lines();
    const float step = 0.06f * ORTHO_H;
    // The path takes the first line from one step below the screen until the last is one step
    // above it. Six lines travel 1 + 0.06 * 7 = 1.42 screen heights: the first ends at 1.36 and
    // the last, five steps lower, at 1.06. The 6 is the size of kOwn and must follow it.
    const float travel = ORTHO_H + step * float((lines.empty() ? 6 : lines.size()) + 1);
    const float top = -step + travel * sTime / kStandinSeconds;
    // without a credits file, the engine's own
    static const std::vector<std::string> kOwn = {
        "Zorix", "", "Engine and game", "the Zorix developers", "", "Thank you for playing"};
    const std::vector<std::string>& shown = lines.empty() ? kOwn : lines;
    for (size_t i = 0; i < shown.size(); ++i) {
        const float y = top - step * float(i);
        if (y > -step && y < ORTHO_H + step && !shown[i].empty())
            glTextMgr::print(0.5f * ORTHO_W, y, 1, 1, 1, 1, 1, "%s", shown[i].c_str());
    }
}
