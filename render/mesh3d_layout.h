// Where the sections of a mesh data lie, from the counts and flags of its header: the materials at
// 128, then each present section padded to 32 (positions, texture coordinates, normals, display
// lists). Offsets from the record's start, 64-bit so that a loader can compare them with its size.
#pragma once
#include "host/os/types.h"

struct Mesh3dData_Wii;

struct Mesh3dDataLayout {
    u64 materials, positions, texCoords, normals, displayLists, end;
};

// materialBytes: the size of the materials and their maps.
Mesh3dDataLayout Mesh3dData_Layout(const Mesh3dData_Wii* data, u64 materialBytes);
