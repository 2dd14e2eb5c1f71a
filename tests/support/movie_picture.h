// Movies as the program shows and plays them: how close a screenshot is to a movie's picture, and how
// loud a recorded sound track (--audio-out) is between two times.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/program_run.h"
#include "tools/lib/movie_writer.h"

// The mean difference of the screenshot from a movie picture stretched over the screen, per channel (0 to
// 255).
inline double MovieDifference(const Picture& shot, const MovieSource& movie, size_t frame) {
    const std::vector<uint8_t>& src = movie.frames[frame];
    double sum = 0;
    int n = 0;
    for (u32 y = 4; y < shot.h; y += 8)
        for (u32 x = 4; x < shot.w; x += 8) {
            const u32 sx = x * u32(movie.width) / shot.w, sy = y * u32(movie.height) / shot.h;
            const uint8_t* s = &src[size_t(sy * u32(movie.width) + sx) * 3];
            const u8* p = shot.at(x, y);
            for (int c = 0; c < 3; ++c)
                sum += std::fabs(double(p[c]) - double(s[c]));
            n += 3;
        }
    return n ? sum / n : 1e9;
}

// The movie picture closest to the screenshot, and how close.
inline std::pair<size_t, double> ClosestMoviePicture(const Picture& shot, const MovieSource& movie) {
    std::pair<size_t, double> best{0, 1e9};
    for (size_t f = 0; f < movie.frames.size(); ++f) {
        const double d = MovieDifference(shot, movie, f);
        if (d < best.second) best = {f, d};
    }
    return best;
}

// The mean power of a 16-bit stereo 48 kHz WAV between two times in seconds (empty file: 0).
inline double Loudness(const std::string& path, double from, double to) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t data = 0, size = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t len;
        std::memcpy(&len, &b[at + 4], 4);
        if (!std::memcmp(&b[at], "data", 4)) {
            data = at + 8;
            size = std::min<size_t>(len, b.size() - data);
            break;
        }
        at += 8 + len + (len & 1);
    }
    const size_t a = data + size_t(from * 48000) * 4, e = std::min(data + size, data + size_t(to * 48000) * 4);
    double sum = 0;
    size_t n = 0;
    for (size_t p = a; p + 4 <= e; p += 2, ++n) {
        int16_t v;
        std::memcpy(&v, &b[p], 2);
        sum += double(v) * v / (32768.0 * 32768.0);
    }
    return n ? sum / double(n) : 0;
}
