/*
 * Measures where the time of each pass goes and sums it up as text. The mark functions store clock
 * readings in shared state during a pass; FrameStats_EndOfPass turns them into one entry per list
 * and clears them. Its first call only sets the baseline, so N+1 calls give N timed frames.
 * FrameStats_Figures summarizes copies of the lists, and FrameStats_Describe formats the result.
 */
#include "host/app/frame_stats.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/gx/gx_host.h"
#include "host/os/host_alloc.h"
#include "host/os/os.h"

namespace {
// One reading of both clocks. waitMs is a running total, so only the difference between two
// readings means anything.
struct Clocks {
    double wall = 0, waitMs = 0;
};
// These lists and sLoadingFrames run in parallel: entry i of each belongs to the same pass, so
// they must be filled and cleared together.
HostVector<double> sFrameMs, sUpdateMs, sSubmitMs, sSwapMs, sWaitMs, sMainCpuMs;
HostVector<bool> sLoadingFrames;
bool sLoading = false;
// A negative sLastWall means that no pass has ended yet and there is no baseline to subtract from.
double sLastWall = -1, sFirstCpu = 0, sLastCpu = 0, sFirstMainCpu = 0, sLastMainCpu = 0;
double sLastWaitMs = 0;
bool sMarked = false, sSwapMarked = false, sInDraw = false;
Clocks sMark, sSwapMark, sDrawMark;
// Sums over all the begin/end pairs of the current pass, since drawing may be bracketed more than
// once.
double sDrawInUpdate = 0, sDrawWaitInUpdate = 0;

double NowMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double WaitMs() {
    return GXHost_RendererWaitNs() / 1e6;
}

std::vector<double> Copy(const HostVector<double>& v) {
    return std::vector<double>(v.begin(), v.end());
}

// Nearest rank: the 1-based position is p times the count, rounded up. With 10 values, 0.5 picks
// the 5th and 0.99 the 10th; an even count takes the lower middle value, not a mean. The list must
// be sorted and not empty.
double Rank(const std::vector<double>& sorted, double p) {
    return sorted[(size_t)std::max(1.0, std::ceil(p * sorted.size())) - 1];
}
} // namespace

void FrameStats_UpdateDone() {
    sMark = {NowMs(CLOCK_MONOTONIC), WaitMs()};
    sMarked = true;
}

void FrameStats_DrawBegin() {
    // A nested begin keeps the first mark, so the outer stretch is not cut short. Once the update
    // is marked, the time already lies between that mark and the swap, and adding it here would
    // count it twice.
    if (sMarked || sInDraw) return; // after the update: submission anyway
    sDrawMark = {NowMs(CLOCK_MONOTONIC), WaitMs()};
    sInDraw = true;
}

void FrameStats_DrawEnd() {
    if (!sInDraw) return;
    sInDraw = false;
    sDrawInUpdate += NowMs(CLOCK_MONOTONIC) - sDrawMark.wall;
    sDrawWaitInUpdate += WaitMs() - sDrawMark.waitMs;
}

void FrameStats_Loading() {
    sLoading = true;
}

void FrameStats_SwapBegin() {
    sSwapMark = {NowMs(CLOCK_MONOTONIC), WaitMs()};
    sSwapMarked = true;
}

// Drawing done inside the update is moved to the submission, and waits are taken out of the phase
// they fall in. Example: start 0, update done 10, swap 14, end 16, wait totals 0, 1, 3, 3, and 4
// ms of drawing in the update with 1 ms of waiting. That gives update 6, submission 5, swap 2 and
// wait 3, together the 16 ms of the pass. The sum holds as long as no phase is clamped to zero.
PassPhases FrameStats_SplitPass(const PassMarks& m) {
    PassPhases p;
    p.update = std::max(0.0, m.updateDone - m.start - (m.waitAtUpdateDone - m.waitAtStart) -
                                 (m.drawInUpdate - m.drawWaitInUpdate));
    p.submission = std::max(0.0, m.drawInUpdate - m.drawWaitInUpdate + m.swapBegin - m.updateDone -
                                     (m.waitAtSwapBegin - m.waitAtUpdateDone));
    p.swap = std::max(0.0, m.end - m.swapBegin - (m.waitAtEnd - m.waitAtSwapBegin));
    p.wait = m.waitAtEnd - m.waitAtStart;
    return p;
}

void FrameStats_EndOfPass() {
    const double wall = NowMs(CLOCK_MONOTONIC), cpu = NowMs(CLOCK_PROCESS_CPUTIME_ID), wait = WaitMs();
    // The thread clock reads the calling thread, so off the main thread the last value is repeated
    // and the pass adds 0 ms.
    const double mainCpu = OSHost_IsMainThread() ? NowMs(CLOCK_THREAD_CPUTIME_ID) : sLastMainCpu;
    if (sLastWall < 0) {
        // Reserved before timing starts, so the lists do not have to grow within the first 4096
        // timed passes.
        for (auto* v : {&sFrameMs, &sUpdateMs, &sSubmitMs, &sSwapMs, &sWaitMs, &sMainCpuMs})
            v->reserve(4096);
        sLoadingFrames.reserve(4096);
        sFirstCpu = cpu;
        sFirstMainCpu = mainCpu;
    } else {
        // a pass without an update mark is all submission (the HOME menu's passes); one without a
        // swap mark has no swap
        const Clocks start{sLastWall, sLastWaitMs}, end{wall, wait};
        const Clocks update = sMarked ? sMark : start, swap = sSwapMarked ? sSwapMark : end;
        const PassPhases p = FrameStats_SplitPass({start.wall, update.wall, swap.wall, end.wall, start.waitMs,
                                                   update.waitMs, swap.waitMs, end.waitMs, sDrawInUpdate,
                                                   sDrawWaitInUpdate});
        sFrameMs.push_back(wall - sLastWall);
        sUpdateMs.push_back(p.update);
        sSubmitMs.push_back(p.submission);
        sSwapMs.push_back(p.swap);
        sWaitMs.push_back(p.wait);
        sMainCpuMs.push_back(mainCpu - sLastMainCpu);
        sLoadingFrames.push_back(sLoading);
    }
    // Cleared after the baseline call too, so marks set before the clock started do not leak into
    // the first timed frame. A drawing stretch still open here is dropped.
    sMarked = sSwapMarked = sInDraw = sLoading = false;
    sDrawInUpdate = sDrawWaitInUpdate = 0;
    sLastWall = wall;
    sLastCpu = cpu;
    sLastMainCpu = mainCpu;
    sLastWaitMs = wait;
}

void FrameStats_Reset() {
    for (auto* v : {&sFrameMs, &sUpdateMs, &sSubmitMs, &sSwapMs, &sWaitMs, &sMainCpuMs})
        v->clear();
    sLoadingFrames.clear();
    sLoading = sMarked = sSwapMarked = sInDraw = false;
    sLastWall = -1;
    sFirstCpu = sLastCpu = sFirstMainCpu = sLastMainCpu = sLastWaitMs = 0;
    sMark = sSwapMark = sDrawMark = {};
    sDrawInUpdate = sDrawWaitInUpdate = 0;
}

FrameFigures FrameStats_Figures() {
    // The CPU span runs from the first end of pass to the last, which covers exactly the frames in
    // the list.
    FrameFigures f = FrameStats_Summarize(Copy(sFrameMs), sLastCpu - sFirstCpu);
    if (f.frames == 0) return f;
    f.phases = true;
    f.update = FrameStats_Phase(Copy(sUpdateMs));
    f.submission = FrameStats_Phase(Copy(sSubmitMs));
    f.swap = FrameStats_Phase(Copy(sSwapMs));
    f.wait = FrameStats_Phase(Copy(sWaitMs));
    f.mainCpuMsPerFrame = (sLastMainCpu - sFirstMainCpu) / f.frames;
    FrameStats_WeighMainCpu(Copy(sMainCpuMs), std::vector<bool>(sLoadingFrames.begin(), sLoadingFrames.end()),
                            &f);
    return f;
}

void FrameStats_WeighMainCpu(const std::vector<double>& cpuMs, const std::vector<bool>& loading,
                             FrameFigures* f) {
    std::vector<double> weighed;
    // Frames beyond the end of a shorter loading list count as not loading.
    for (size_t i = 0; i < cpuMs.size(); ++i)
        if (i >= loading.size() || !loading[i]) weighed.push_back(cpuMs[i]);
    // With nothing but loading frames, mainCpuHeavy is left as it was, and FrameStats_Describe
    // prints this block only when it is set.
    if (weighed.empty()) return;
    std::sort(weighed.begin(), weighed.end());
    f->mainCpuHeavy = true;
    f->mainCpuMedianMs = Rank(weighed, 0.5);
    f->mainCpuP90Ms = Rank(weighed, 0.9);
    f->mainCpuP99Ms = Rank(weighed, 0.99);
    f->heaviest.clear();
    // Walks the full list again rather than the weighed one, so the numbers count loading frames
    // too and match those in slowest.
    for (size_t i = 0; i < cpuMs.size(); ++i)
        if ((i >= loading.size() || !loading[i]) && cpuMs[i] > 3 * f->mainCpuMedianMs)
            f->heaviest.emplace_back(i + 1, cpuMs[i]);
    // Counted before the list is cut, so the description can tell how many more there were.
    f->heavyFrames = f->heaviest.size();
    std::stable_sort(f->heaviest.begin(), f->heaviest.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (f->heaviest.size() > FrameFigures::kSlowListed) f->heaviest.resize(FrameFigures::kSlowListed);
}

// Takes its list by value because it sorts it; an empty list gives all zeros.
FramePhase FrameStats_Phase(std::vector<double> ms) {
    FramePhase p;
    if (ms.empty()) return p;
    std::sort(ms.begin(), ms.end());
    p.minMs = ms.front();
    p.medianMs = Rank(ms, 0.5);
    p.p99Ms = Rank(ms, 0.99);
    return p;
}

FrameFigures FrameStats_Summarize(std::vector<double> frameMs, double cpuMs) {
    FrameFigures f;
    f.frames = frameMs.size();
    if (frameMs.empty()) return f;
    // Sorting loses the frame numbers, so the original order is kept to find the slow frames. For
    // 16, 16, 17 and 60 ms the median is 16, the limit 48, and frame 4 is listed.
    const std::vector<double> inOrder = frameMs;
    std::sort(frameMs.begin(), frameMs.end());
    f.minMs = frameMs.front();
    f.medianMs = Rank(frameMs, 0.5);
    f.p99Ms = Rank(frameMs, 0.99);
    f.maxMs = frameMs.back();
    f.cpuMsPerFrame = cpuMs / frameMs.size();
    for (size_t i = 0; i < inOrder.size(); ++i)
        if (inOrder[i] > 3 * f.medianMs) f.slowest.emplace_back(i + 1, inOrder[i]);
    f.slowFrames = f.slowest.size();
    // The stable sort leaves frames of equal time in the order they ran.
    std::stable_sort(f.slowest.begin(), f.slowest.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (f.slowest.size() > FrameFigures::kSlowListed) f.slowest.resize(FrameFigures::kSlowListed);
    return f;
}

std::string FrameStats_Describe(const FrameFigures& f) {
    if (f.frames == 0) return "frame times: no frames measured";
    char buf[1024];
    int n = std::snprintf(
        buf, sizeof buf,
        "frame times over %zu frames: min %.2f ms, median %.2f ms, 99th percentile %.2f ms, max %.2f "
        "ms; CPU %.2f ms per frame (all threads)",
        f.frames, f.minMs, f.medianMs, f.p99Ms, f.maxMs, f.cpuMsPerFrame);
    // snprintf returns the length it wanted, not what fitted, so n may serve as an offset only
    // while it is below the buffer's size.
    if (f.phases && n > 0 && (size_t)n < sizeof buf) {
        auto phase = [](const FramePhase& p) {
            char b[96];
            std::snprintf(b, sizeof b, "%.2f / %.2f / %.2f ms", p.minMs, p.medianMs, p.p99Ms);
            return std::string(b);
        };
        std::snprintf(buf + n, sizeof buf - n,
                      "\nper frame (min / median / 99th percentile): update %s, draw submission %s, swap %s, "
                      "wait for the renderer %s; main thread CPU %.2f ms per frame",
                      phase(f.update).c_str(), phase(f.submission).c_str(), phase(f.swap).c_str(),
                      phase(f.wait).c_str(), f.mainCpuMsPerFrame);
    }
    std::string text = buf;
    if (f.phases) {
        text += "\nframes over 3x the median: ";
        if (f.slowest.empty()) text += "none";
        for (size_t i = 0; i < f.slowest.size(); ++i) {
            char b[64];
            std::snprintf(b, sizeof b, "%s#%zu %.2f ms", i ? ", " : "", f.slowest[i].first, f.slowest[i].second);
            text += b;
        }
        // slowest holds at most kSlowListed entries: with 11 slow frames, 8 are printed, followed
        // by "and 3 more".
        if (f.slowFrames > f.slowest.size()) text += " and " + std::to_string(f.slowFrames - f.slowest.size()) + " more";
    }
    if (f.mainCpuHeavy) {
        char b[256];
        std::snprintf(b, sizeof b,
                      "\nmain thread CPU outside loading screens: median %.2f ms, 90th percentile %.2f ms, "
                      "99th percentile %.2f ms; frames over 3x the median: ",
                      f.mainCpuMedianMs, f.mainCpuP90Ms, f.mainCpuP99Ms);
        text += b;
        if (f.heaviest.empty()) text += "none";
        for (size_t i = 0; i < f.heaviest.size(); ++i) {
            std::snprintf(b, sizeof b, "%s#%zu %.2f ms", i ? ", " : "", f.heaviest[i].first,
                          f.heaviest[i].second);
            text += b;
        }
        if (f.heavyFrames > f.heaviest.size())
            text += " and " + std::to_string(f.heavyFrames - f.heaviest.size()) + " more";
    }
    return text;
}
