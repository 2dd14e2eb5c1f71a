#include "tools/lib/sample_movies.h"

#include <cmath>
#include <cstdlib>

namespace {
constexpr int kW = 320, kH = 240, kFps = 30;
constexpr double kPi = 3.14159265358979;

void Put(std::vector<uint8_t>& f, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return;
    uint8_t* p = &f[size_t(y * kW + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
}

// A chime: two sine partials dying away, in both channels.
std::vector<int16_t> Chime(double seconds, double freq, double amp) {
    const int n = int(seconds * 48000);
    std::vector<int16_t> pcm(size_t(n) * 2);
    for (int i = 0; i < n; ++i) {
        const double t = i / 48000.0, env = std::exp(-3.0 * t) * std::fmin(1.0, t * 200);
        const double v = amp * env * (std::sin(2 * kPi * freq * t) + 0.4 * std::sin(2 * kPi * freq * 2 * t));
        pcm[size_t(i) * 2] = pcm[size_t(i) * 2 + 1] = int16_t(std::lround(v * 20000));
    }
    return pcm;
}

// A movie of the frames, each drawn by draw(frame, t) over black with t going from 0 at the first
// frame to 1 at the last.
template <class Draw> MovieSource Pictures(int frames, Draw draw) {
    MovieSource m;
    m.width = kW, m.height = kH, m.fps = kFps;
    for (int n = 0; n < frames; ++n) {
        std::vector<uint8_t> f(size_t(kW * kH * 3));
        draw(f, frames > 1 ? double(n) / (frames - 1) : 0.0);
        m.frames.push_back(std::move(f));
    }
    return m;
}
} // namespace

MovieSource SampleMovies_Logo() {
    MovieSource m = Pictures(30, [](std::vector<uint8_t>& f, double t) { // 1 s
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) Put(f, x, y, 10, 16, uint8_t(40 + 60 * t));
        // an orange ring that opens up
        const double radius = 20 + 80 * t, cx = kW / 2.0, cy = kH / 2.0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double d = std::hypot(x - cx, y - cy);
                if (std::fabs(d - radius) < 12) Put(f, x, y, 240, 140, 30);
            }
        // a white bar sweeping from left to right below it
        const int bx = int(t * (kW - 60));
        for (int y = 200; y < 216; ++y)
            for (int x = bx; x < bx + 60; ++x) Put(f, x, y, 240, 240, 240);
    });
    m.tracks.push_back(Chime(1.0, 660, 0.8));
    return m;
}

MovieSource SampleMovies_Intro() {
    // 2 s: the city's skyline rising out of the dusk
    MovieSource m = Pictures(60, [](std::vector<uint8_t>& f, double t) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                Put(f, x, y, uint8_t(20 + 100 * t * y / kH), uint8_t(20 + 40 * t), uint8_t(60 + 40 * (1 - t)));
        for (int b = 0; b < 8; ++b) {
            const int left = 10 + b * 38, h = int((40 + (b * 53) % 90) * t);
            for (int y = kH - h; y < kH; ++y)
                for (int x = left; x < left + 30; ++x) Put(f, x, y, 30, 30, 40);
        }
    });
    // the sound track: a rising pair of tones
    std::vector<int16_t> pcm = Chime(2.0, 330, 0.5);
    const std::vector<int16_t> high = Chime(1.0, 495, 0.5);
    for (size_t i = 0; i < high.size(); ++i) pcm[pcm.size() - high.size() + i] += high[i] / 2;
    m.tracks.push_back(std::move(pcm));
    return m;
}

MovieSource SampleMovies_Blank() {
    return Pictures(1, [](std::vector<uint8_t>&, double) {});
}

MovieSource SampleMovies_Briefing() {
    MovieSource m = Pictures(75, [](std::vector<uint8_t>& f, double t) { // 2.5 s
        // the map: dark green ground, the blocks in a grid of grey
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const bool block = (x % 64) > 12 && (y % 60) > 12 && y < 190;
                if (block) Put(f, x, y, 70, 78, 90);
                else Put(f, x, y, 16, uint8_t(48 + 30 * t), 32);
            }
        // the route: from the start (left) east along the street to the goal (right), drawn as it goes
        const int head = int(20 + t * (kW - 60));
        for (int x = 20; x <= head; ++x)
            for (int y = 92; y < 100; ++y) Put(f, x, y, 250, 200, 40);
        // the goal: a red square that lights up when the route reaches it
        for (int y = 82; y < 110; ++y)
            for (int x = kW - 44; x < kW - 16; ++x) Put(f, x, y, uint8_t(t > 0.95 ? 255 : 120), 30, 30);
        // the bar below fills with the time
        for (int y = 204; y < 224; ++y)
            for (int x = 16; x < 16 + int(t * (kW - 32)); ++x) Put(f, x, y, 90, 170, 255);
    });
    // no sound track: the radio's voice says the mission's line over it
    return m;
}

MovieSource SampleMovies_Getaway() {
    MovieSource m = Pictures(90, [](std::vector<uint8_t>& f, double t) { // 3 s
        // the night sky and the street running up to the horizon, dark grey between darker pavements
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) Put(f, x, y, 8, 10, 24);
        const int horizon = 70;
        for (int y = horizon; y < kH; ++y) {
            const double d = double(y - horizon) / (kH - horizon); // 0 at the horizon, 1 at the foot
            const int half = int(10 + d * 150);
            for (int x = 0; x < kW; ++x) {
                const bool road = std::abs(x - kW / 2) < half;
                Put(f, x, y, road ? 34 : 18, road ? 34 : 20, road ? 40 : 26);
            }
        }
        // the houses' dark fronts on both sides
        for (int b = 0; b < 6; ++b) {
            const int h = 20 + (b * 37) % 40, left = b < 3 ? b * 30 : kW - (6 - b) * 30;
            for (int y = horizon - h; y < horizon + 10; ++y)
                for (int x = left; x < left + 26; ++x) Put(f, x, y, 16, 16, 22);
        }
        // the car's lights coming closer up the street, red and blue in turn four times a second
        const double size = 3 + 14 * t;
        const int cy = int(horizon + 6 + 40 * t);
        const bool red = int(t * 3.0 * 4.0) % 2 == 0;
        for (int side = -1; side <= 1; side += 2) {
            const double cx = kW / 2.0 + side * (4 + 20 * t);
            const bool lit = (side < 0) == red;
            for (int y = int(cy - size); y <= int(cy + size); ++y)
                for (int x = int(cx - size); x <= int(cx + size); ++x) {
                    const double r = std::hypot(x - cx, y - cy) / size;
                    if (r > 1) continue;
                    const uint8_t v = uint8_t(lit ? 230 - 120 * r : 60 - 40 * r);
                    if (side < 0) Put(f, x, y, v, 20, 20);
                    else Put(f, x, y, 20, 40, v);
                }
        }
    });
    // the siren: a wail up and down between 600 and 900 Hz twice a second, growing as it comes
    const int n = 3 * 48000;
    std::vector<int16_t> pcm(size_t(n) * 2);
    double phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = i / 48000.0;
        const double sweep = 0.5 - 0.5 * std::cos(2 * kPi * 2 * t);
        phase += 2 * kPi * (600 + 300 * sweep) / 48000.0;
        const double amp = 0.2 + 0.25 * t / 3.0, env = std::fmin(1.0, t * 50) * std::fmin(1.0, (3.0 - t) * 50);
        pcm[size_t(i) * 2] = pcm[size_t(i) * 2 + 1] = int16_t(std::lround(amp * env * std::sin(phase) * 20000));
    }
    m.tracks.push_back(std::move(pcm));
    return m;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> SampleMovies_Files(std::string* error) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // each movie's pictures are made as it is coded: all of them at once would not fit the tool's heap
    const std::pair<const char*, MovieSource (*)()> kMovies[] = {
        {kSampleIntroMovie, SampleMovies_Intro},    {kSampleBriefingMovie, SampleMovies_Briefing},
        {kSampleGetawayMovie, SampleMovies_Getaway}, {"fmv/quillonWii.bik", SampleMovies_Blank},
        {"fmv/verrantWii.bik", SampleMovies_Blank},  {"fmv/tesmarWii.bik", SampleMovies_Blank},
        {"fmv/binkWii.bik", SampleMovies_Blank},     {"fmv/havokWii.bik", SampleMovies_Blank}};
    for (const auto& [name, make] : kMovies) {
        std::vector<uint8_t> bytes = MovieWriter_Encode(make(), error);
        if (bytes.empty()) return {};
        files.push_back({name, std::move(bytes)});
    }
    return files;
}
