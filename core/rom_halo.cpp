#include "core/rom_halo.h"

void RomHalo_FadeOn(RomHalo* halo, float from, float to, float time, float dt) {
    float& v = halo->intensity;
    if (from == to || time <= 0.0f) { // a fade of no time is over at once
        v = to;
    } else if (from < to) {
        v = v >= to ? to : v + dt * (to - from) / time;
        if (v > to) v = to;
    } else {
        v = v <= to ? to : v + dt * (to - from) / time;
        if (v < to) v = to;
    }
}
