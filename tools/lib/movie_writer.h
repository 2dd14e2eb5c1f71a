// Movie files for the disc: pictures (RGB, 8 bits a channel, row by row from the top) and
// sound tracks (48 kHz stereo 16-bit), coded as MPEG-4 Part 2 (or kept as RGB rows) with PCM
// tracks in a NUT file through FFmpeg's libraries; the same input gives the same bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MovieSource {
    int width = 0, height = 0; // even, unless rgb
    bool rgb = false;          // the pictures kept uncoded, as RGB rows (as another tool's file may hold them)
    std::string coding; // another picture coding, by FFmpeg's encoder name (as another tool's file may hold)
    int fps = 30;
    std::vector<std::vector<uint8_t>> frames;  // width x height x 3 bytes each
    std::vector<std::vector<int16_t>> tracks;  // interleaved stereo frames at 48 kHz
};

// The file's bytes; empty with *error set when the libraries refuse.
std::vector<uint8_t> MovieWriter_Encode(const MovieSource& source, std::string* error);
