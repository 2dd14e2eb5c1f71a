// PNG screenshots (libpng).
#pragma once
#include <string>
#include <vector>

#include "host/os/types.h"

// Writes RGBA8 rows (top row first) as an RGB PNG; answers false with a message on failure.
bool Screenshot_WritePng(const char* path, const std::vector<u8>& rgba, u32 width, u32 height,
                         std::string* error);
// Reads a PNG into RGBA8 rows (tests).
bool Screenshot_ReadPng(const char* path, std::vector<u8>* rgba, u32* width, u32* height, std::string* error);
