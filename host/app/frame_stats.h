// Frame-time figures for --frame-stats: the wall time of every pass of the system loop and the
// CPU time the whole process (all its threads) spent on it, summed up when the program leaves.
#pragma once
#include <string>
#include <vector>

struct FrameFigures {
    size_t frames = 0;
    double minMs = 0, medianMs = 0, p99Ms = 0, maxMs = 0;
    double cpuMsPerFrame = 0;
};

// Marks the end of a pass (the first call starts the clock).
void FrameStats_EndOfPass();
FrameFigures FrameStats_Figures();
// Figures of a list of frame times (ms) and the CPU time spent over them.
FrameFigures FrameStats_Summarize(std::vector<double> frameMs, double cpuMs);
std::string FrameStats_Describe(const FrameFigures& f);
