#include "host/app/frame_stats.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
std::vector<double> sFrameMs;
double sLastWall = -1, sFirstCpu = 0, sLastCpu = 0;

double NowMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
} // namespace

void FrameStats_EndOfPass() {
    const double wall = NowMs(CLOCK_MONOTONIC), cpu = NowMs(CLOCK_PROCESS_CPUTIME_ID);
    if (sLastWall < 0) {
        sFrameMs.reserve(4096);
        sFirstCpu = cpu;
    } else {
        sFrameMs.push_back(wall - sLastWall);
    }
    sLastWall = wall;
    sLastCpu = cpu;
}

FrameFigures FrameStats_Figures() {
    return FrameStats_Summarize(sFrameMs, sLastCpu - sFirstCpu);
}

FrameFigures FrameStats_Summarize(std::vector<double> frameMs, double cpuMs) {
    FrameFigures f;
    f.frames = frameMs.size();
    if (frameMs.empty()) return f;
    std::sort(frameMs.begin(), frameMs.end());
    // nearest rank
    auto rank = [&](double p) { return frameMs[(size_t)std::max(1.0, std::ceil(p * frameMs.size())) - 1]; };
    f.minMs = frameMs.front();
    f.medianMs = rank(0.5);
    f.p99Ms = rank(0.99);
    f.maxMs = frameMs.back();
    f.cpuMsPerFrame = cpuMs / frameMs.size();
    return f;
}

std::string FrameStats_Describe(const FrameFigures& f) {
    if (f.frames == 0) return "frame times: no frames measured";
    char buf[256];
    std::snprintf(
        buf, sizeof buf,
        "frame times over %zu frames: min %.2f ms, median %.2f ms, 99th percentile %.2f ms, max %.2f "
        "ms; CPU %.2f ms per frame (all threads)",
        f.frames, f.minMs, f.medianMs, f.p99Ms, f.maxMs, f.cpuMsPerFrame);
    return buf;
}
