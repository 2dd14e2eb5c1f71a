// Frame-time figures for --frame-stats: the wall time of every pass of the system loop and the
// CPU time the whole process (all its threads) and its main thread spent on it, and where each
// frame's wall time went: the update, the draw submission (the render manager's drawing, which
// runs inside the update, and the rendering jobs after it), the swap with the pass's end, and the
// main thread's waits for the renderer; and the frames over 3 times the median; summed up when the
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
    FramePhase update, submission, swap, wait;
    double mainCpuMsPerFrame = 0;
    // the main thread's CPU per frame outside loading screens: its median, 90th and 99th percentiles
    // and the frames over 3 times the median, the heaviest first, at most kSlowListed of them (when
    // measured)
    bool mainCpuHeavy = false;
    double mainCpuMedianMs = 0, mainCpuP90Ms = 0, mainCpuP99Ms = 0;
    size_t heavyFrames = 0;
    std::vector<std::pair<size_t, double>> heaviest;
};

// Marks the end of the frame's update in the pass (its draw submission follows).
void FrameStats_UpdateDone();
// Mark the render manager's drawing, which runs inside the update.
void FrameStats_DrawBegin();
void FrameStats_DrawEnd();
// Marks the start of the swap.
void FrameStats_SwapBegin();
// Marks the pass as one that shows a loading screen (its main-thread CPU is not weighed).
void FrameStats_Loading();

// One pass's marks (ms): the wall clock and the total of the renderer waits at the pass's start, the
// update's end, the swap's start and the pass's end; the drawing inside the update and the waits in it.
struct PassMarks {
    double start, updateDone, swapBegin, end;
    double waitAtStart, waitAtUpdateDone, waitAtSwapBegin, waitAtEnd;
    double drawInUpdate, drawWaitInUpdate;
};
struct PassPhases {
    double update, submission, swap, wait;
};
// Where the pass went; the waits for the renderer are counted apart from the phase they fall in.
PassPhases FrameStats_SplitPass(const PassMarks& m);
// Marks the end of a pass (the first call starts the clock).
void FrameStats_EndOfPass();
// Forgets every pass measured: the next end of a pass starts the clock again.
void FrameStats_Reset();
FrameFigures FrameStats_Figures();
// Figures of a list of frame times (ms) and the CPU time spent over them.
FrameFigures FrameStats_Summarize(std::vector<double> frameMs, double cpuMs);
// The main-thread figures of the frames' main-thread CPU times (ms), the frames marked in loading left out.
void FrameStats_WeighMainCpu(const std::vector<double>& cpuMs, const std::vector<bool>& loading,
                             FrameFigures* f);
// Min, median and 99th percentile (nearest rank) of a list of times.
FramePhase FrameStats_Phase(std::vector<double> ms);
std::string FrameStats_Describe(const FrameFigures& f);
