// Gestures from the acceleration histories: half-waves per axis, rotation rates of axis pairs
// signed by their phase, and the circling rate around the mean point.
#include <algorithm>
#include <cmath>

#include "core/input/input.h"

// Walks one component (0 is x, 1 y, 2 z) with a running low and high, and stores a half-wave once
// both extremes are at least five samples old. Returns the number stored; list entries past that
// keep their old contents.
int PopulateWaveData(Input*, waveData* list, int component, const V_t* history) {
    f32 lo = 10, hi = -10;
    int loIndex = -1, hiIndex = -1;
    u8 sinceLo = 0, sinceHi = 0, gap = 0;
    bool lockLo = false, lockHi = false;
    // The first half-wave needs a swing above half of this, 0.4, and the search gives up after
    // more than 45 samples without one.
    f32 amplitude = 0.8f;
    int maxGap = 45, count = 0;
    for (int i = 1; i < kInputHistory; ++i) {
        const f32 v = (&history[i].x)[component];
        if (count >= kInputMaxWaves || gap > maxGap) break;
        if (i > 10 && sinceLo >= 5 && sinceHi >= 5 && std::fabs(hi - lo) > 0.5f * amplitude) {
            // The extreme with the larger count is older and becomes the start. With sinceHi 9 and
            // sinceLo 5 the high came four samples earlier, so a fall is stored and maxGap becomes
            // 16.
            if (sinceHi > sinceLo) {
                list[count] = {hi, lo, (s16)hiIndex, (s16)loIndex};
                amplitude = lo - hi;
                maxGap = 4 * (loIndex - hiIndex);
                lockLo = true, lockHi = false;
            } else {
                list[count] = {lo, hi, (s16)loIndex, (s16)hiIndex};
                amplitude = hi - lo;
                maxGap = 4 * (hiIndex - loIndex);
                lockHi = true, lockLo = false;
            }
            ++count;
            lo = 10, loIndex = -1, hi = -10, hiIndex = -1;
            sinceLo = sinceHi = gap = 0;
        } else {
            ++gap;
        }
        if (!lockLo) {
            if (v < lo)
                lo = v, loIndex = i, sinceLo = 0;
            else
                lockHi = false, ++sinceLo;
        }
        if (!lockHi) {
            if (v > hi)
                hi = v, hiIndex = i, sinceHi = 0;
            else
                lockLo = false, ++sinceHi;
        }
    }
    return count;
}

// Gives the sign of the phase between two axes, or 0 when no pair is found. It pairs a's first
// half-wave that does not end before b starts with b's first that does not end before that one.
// With both rising, a at 10..20 and b at 14..24 give 1; if b falls instead, -1.
int IsClockwise(const waveData* a, const waveData* b, char count) {
    int j = 0;
    while (j < count && j < kInputMaxWaves && a[j].firstIndex >= 0 && a[j].secondIndex < b[0].firstIndex)
        ++j;
    if (j >= count || j >= kInputMaxWaves || a[j].firstIndex < 0) return 0;
    const int aFirst = a[j].firstIndex, aSecond = a[j].secondIndex;
    int k = 0;
    while (k < count && k < kInputMaxWaves && b[k].firstIndex >= 0 && b[k].secondIndex < aFirst)
        ++k;
    if (k >= count || k >= kInputMaxWaves || b[k].firstIndex < 0) return 0;
    const int bFirst = b[k].firstIndex, bSecond = b[k].secondIndex;
    const bool same = (a[j].second > a[j].first && b[k].second > b[k].first) ||
                      (a[j].first > a[j].second && b[k].first > b[k].second);
    if (bFirst <= aFirst && aFirst <= bSecond && bSecond <= aSecond) return same ? -1 : 1;
    if (aFirst <= bFirst && bFirst <= aSecond && aSecond <= bSecond) return same ? 1 : -1;
    return same ? -1 : 1;
}

// Returns the mean distance of the 64 points from their mean; both arrays must hold 64 entries.
float CalculateXYCosines(const V_t* history, float* cosines) {
    f32 mx = 0, my = 0;
    for (int i = 0; i < 64; ++i)
        mx += history[i].x, my += history[i].y;
    mx /= 64, my /= 64;
    f32 sum = 0;
    for (int i = 0; i < 64; ++i) {
        const f32 dx = history[i].x - mx, dy = history[i].y - my, r = std::sqrt(dx * dx + dy * dy);
        cosines[i] = r > 0 ? dx / r : 0; // a point at the mean has no cosine
        sum += r;
    }
    return sum / 64;
}

void Input_ProcessGestureInput(Input* in, const V_t* history, V_t& rates, float fps) {
    waveData* w = history == in->remoteHistory ? in->waves[0] : in->waves[3];
    waveData* wx = w;
    waveData* wy = w + kInputMaxWaves;
    waveData* wz = w + 2 * kInputMaxWaves;
    const int nX = PopulateWaveData(in, wx, 0, history), nY = PopulateWaveData(in, wy, 1, history),
              nZ = PopulateWaveData(in, wz, 2, history);
    rates = {};
    auto meanLength = [](const waveData* list, int n) {
        f32 sum = 0;
        for (int i = 0; i < n; ++i)
            sum += list[i].secondIndex - list[i].firstIndex;
        return n > 0 ? sum / n : 0.0f;
    };
    const f32 lx = meanLength(wx, nX), ly = meanLength(wy, nY), lz = meanLength(wz, nZ);
    // The rate is in half-waves per second: at 60 fps, mean lengths 10 and 20 give 60 / 15 = 4,
    // signed by the phase. The smaller count keeps IsClockwise within entries stored by this call.
    if (nX > 0 && nZ > 0) rates.y = fps / (0.5f * (lx + lz)) * IsClockwise(wx, wz, (char)std::min(nX, nZ));
    if (nY > 0 && nZ > 0) rates.z = fps / (0.5f * (ly + lz)) * IsClockwise(wy, wz, (char)std::min(nY, nZ));

    float cosines[64];
    const float radius = CalculateXYCosines(history, cosines);
    bool over = false;
    for (float c : cosines)
        over |= c > 0.5f;
    // 0 can mean none found because the search starts at 1.
    int first = 0, second = 0;
    for (int i = 1; i < 64 && !first; ++i)
        if (cosines[i] > 0 && cosines[i - 1] < 0) first = i;
    for (int i = first + 1; first && i < 64 && !second; ++i)
        if (cosines[i] > 0 && cosines[i - 1] < 0) second = i;
    // Two upward crossings lie one turn apart: at 5 and 35 with 60 fps the rate is 2 turns per
    // second. A mean radius of 0.5 or less counts as no circling.
    rates.x = radius > 0.5f && over && first && second ? fps / (second - first) : 0.0f;
}
