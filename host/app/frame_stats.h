// Frame-time figures for --frame-stats: the wall time of every pass of the system loop and the
// CPU time the whole process (all its threads) and its main thread spent on it, and where each
// frame's wall time went: the update, the draw submission (rendering jobs and the swap) and the
// main thread's waits for the renderer, and the frames over 3 times the median; summed up when the
// program leaves.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct FramePhase {
    double minMs = 0, medianMs = 0, p99Ms = 0;
};

struct FrameFigures {
    size_t frames = 0;
    double minMs = 0, medianMs = 0, p99Ms = 0, maxMs = 0;
    double cpuMsPerFrame = 0;
    // the frames over 3 times the median (hitches): their numbers (the first timed frame is 1) and
    // times, the longest first, at most kSlowListed of them
    static constexpr size_t kSlowListed = 8;
    size_t slowFrames = 0;
    std::vector<std::pair<size_t, double>> slowest;
    // where the frames went (when measured)
    bool phases = false;
    FramePhase update, submission, wait;
    double mainCpuMsPerFrame = 0;
};

// Marks the end of the frame's update in the pass (its draw submission follows).
void FrameStats_UpdateDone();
// Marks the end of a pass (the first call starts the clock).
void FrameStats_EndOfPass();
FrameFigures FrameStats_Figures();
// Figures of a list of frame times (ms) and the CPU time spent over them.
FrameFigures FrameStats_Summarize(std::vector<double> frameMs, double cpuMs);
// Min, median and 99th percentile (nearest rank) of a list of times.
FramePhase FrameStats_Phase(std::vector<double> ms);
std::string FrameStats_Describe(const FrameFigures& f);
