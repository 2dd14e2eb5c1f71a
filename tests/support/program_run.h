// Runs of the program for tests that play it: its exit code and standard error, and the screenshot
// it wrote read back as a picture.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/app/screenshot.h"
#include "host/os/types.h"
#include "tests/support/program_exec.h"

struct ProgramRun {
    int exitCode = -1; // -1: ended by a signal
    std::string err;
};

// A path in the temporary folder, unique to this test process.
inline std::string ProgramTempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/zorix_run_" + std::to_string(getpid()) + "_" + name;
}

// A file's whole text; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts the program; wait for it with ProgramWait.
inline pid_t ProgramStart(std::vector<std::string> args, const std::string& errPath) {
    pid_t pid = fork();
    if (pid == 0) ExecProgramChild(args, errPath);
    return pid;
}

inline ProgramRun ProgramWait(pid_t pid, const std::string& errPath) {
    ProgramRun r;
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ec;
    std::filesystem::remove_all(NandOfRun(getpid(), pid), ec);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errPath);
    std::stringstream ss;
    ss << in.rdbuf();
    r.err = ss.str();
    unlink(errPath.c_str());
    return r;
}

inline ProgramRun ProgramRunOnce(std::vector<std::string> args, const std::string& tag = "run") {
    const std::string errPath = ProgramTempPath(tag + "_stderr.txt");
    return ProgramWait(ProgramStart(std::move(args), errPath), errPath);
}

// An input script's text from (frame, line) events in any order; events of one frame keep their order.
inline std::string InputScriptText(std::vector<std::pair<int, std::string>> ev) {
    std::stable_sort(ev.begin(), ev.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string s;
    for (const auto& [f, what] : ev)
        s += std::to_string(f) + " " + what + "\n";
    return s;
}

// The (frame, line) events of an input script's text, in its order.
inline std::vector<std::pair<int, std::string>> InputScriptEvents(const std::string& script) {
    std::vector<std::pair<int, std::string>> ev;
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) ev.push_back({std::atoi(line.c_str()), line.substr(space + 1)});
    }
    return ev;
}

// Where player 1 stood at each line of the verbose log that tells of it ("(player 1 at x y z"), in order.
struct PlayerSpot {
    float x = 0, y = 0, z = 0;
};
inline std::vector<PlayerSpot> PlayerSpots(const std::string& log) {
    std::vector<PlayerSpot> at;
    const char* kKey = "(player 1 at ";
    for (size_t i = log.find(kKey); i != std::string::npos; i = log.find(kKey, i + 1)) {
        PlayerSpot s;
        if (std::sscanf(log.c_str() + i, "(player 1 at %f %f %f", &s.x, &s.y, &s.z) == 3) at.push_back(s);
    }
    return at;
}

struct Picture {
    std::vector<u8> px;
    u32 w = 0, h = 0;
    const u8* at(u32 x, u32 y) const { return &px[(y * w + x) * 4]; }
    // How many pixels of the box (x0, y0)-(x1, y1) is(r, g, b) holds for, and how many the box has.
    template <class Is> int Count(u32 x0, u32 y0, u32 x1, u32 y1, Is is, int* all = nullptr) const {
        int n = 0, seen = 0;
        for (u32 y = y0; y < y1 && y < h; ++y)
            for (u32 x = x0; x < x1 && x < w; ++x, ++seen) {
                const u8* c = at(x, y);
                n += is(c[0], c[1], c[2]);
            }
        if (all) *all = seen;
        return n;
    }
    // The share of the pixels in the box for which is(r, g, b) holds.
    template <class Is> float Share(u32 x0, u32 y0, u32 x1, u32 y1, Is is) const {
        int all = 0;
        const int n = Count(x0, y0, x1, y1, is, &all);
        return all ? float(n) / float(all) : 0.0f;
    }
};

// Reads the PNG and removes it; an empty picture when it cannot be read (why in *error).
inline Picture ReadPicture(const std::string& png, std::string* error = nullptr) {
    Picture p;
    std::string err;
    if (!Screenshot_ReadPng(png.c_str(), &p.px, &p.w, &p.h, &err)) {
        p = Picture{};
        if (error) *error = err;
    }
    unlink(png.c_str());
    return p;
}

// The sample city's grass green.
inline bool IsGrass(int r, int g, int b) {
    return g > 100 && g > r + 20 && g > b + 20;
}
// The sample city's paving (pavements and the square, their joints and kerbs): a light, nearly even grey.
inline bool IsPaving(int r, int g, int b) {
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    return lo >= 118 && hi <= 200 && hi - lo <= 28;
}
// The sample city's ground as lit in the open: grass, paving, or the streets' dark grey asphalt and
// their paint.
inline bool IsCityGround(int r, int g, int b) {
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    return IsGrass(r, g, b) || (lo >= 66 && hi <= 200 && hi - lo <= 28);
}
// The ground's bright part, grass and paving: a darkened picture shows neither.
inline bool IsBrightGround(int r, int g, int b) {
    return IsGrass(r, g, b) || IsPaving(r, g, b);
}
// The save lines' light green text (its edges blend into what lies behind).
inline bool IsSaveGreen(int r, int g, int b) {
    return g > 200 && r > 120 && r < 200 && b > 120 && b < 200;
}
// How many pixels of the save lines' green the rows y0..y1 show.
inline int GreenText(const Picture& p, u32 y0, u32 y1) {
    return p.Count(0, y0, p.w, y1, IsSaveGreen);
}
// The hero's blue shirt.
inline bool IsShirt(int r, int g, int b) {
    return b > r + 40 && b > g + 20 && r < 120; // a dark blue: the sky's light blue is not it
}

// A continued mission runs from about this frame (60 frames a second).
constexpr int kContinuedStart = 1510;

// Boot pages and Continue on the title, then the walkthrough's finale (its barrel, its strikes at the last
// enemies) moved to the continued mission's start; empty when the walkthrough names no finale.
inline std::string ContinuedFinaleScript() {
    std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/walkthrough.txt");
    std::string line, s = "150 press btn_a\n152 release btn_a\n300 press btn_a\n302 release btn_a\n"
                          "1270 press btn_a\n1272 release btn_a\n1300 press btn_a\n1302 release btn_a\n";
    bool finale = false;
    int shift = 0;
    while (std::getline(in, line)) {
        if (line.rfind("# 5 finale", 0) == 0) {
            const size_t at = line.find("running from frame ");
            if (at == std::string::npos) break;
            shift = kContinuedStart - std::atoi(line.c_str() + at + 19);
            finale = true;
            continue;
        }
        if (line.rfind("# 6", 0) == 0) break;
        if (!finale || line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        int frame = 0;
        std::string rest;
        words >> frame;
        std::getline(words, rest);
        s += std::to_string(frame + shift) + rest + "\n";
    }
    return finale ? s : std::string(); // empty: the walkthrough has no finale to continue
}

// The NPC slots the log names as the enemies spawn ("(slot N)"), sorted.
inline std::vector<int> NpcSlots(const std::string& log) {
    std::vector<int> slots;
    for (size_t at = log.find("AI: spawned NPC "); at != std::string::npos; at = log.find("AI: spawned NPC ", at + 1)) {
        const size_t slot = log.find("(slot ", at);
        if (slot != std::string::npos && slot < log.find('\n', at)) slots.push_back(std::atoi(log.c_str() + slot + 6));
    }
    std::sort(slots.begin(), slots.end());
    return slots;
}
