// The engine's math records. Vectors are rows: a point p is transformed as p * M, so the first
// three rows of an Mtx_t are the images of the x, y and z axes and the fourth is the translation.
#pragma once
#include "host/mtx/mtx.h"

// {x, y, z}; the matrix library's vector, so V_t* passes straight to PSVEC...
struct V_t : Vec {};

// {x, y, z, w}; identity (0, 0, 0, 1).
struct Q_t {
    float x, y, z, w;
};

// Axis of unit length and an angle in radians.
struct A_t {
    float x, y, z, angle;
};

// 3x3, stored row after row.
struct M_t {
    float m[3][3];
};

// 4x4, stored row after row: element (r, c) is m[r][c], number 4r + c.
struct Mtx_t {
    float m[4][4];
};

static_assert(sizeof(V_t) == 12 && sizeof(Q_t) == 16 && sizeof(A_t) == 16);
static_assert(sizeof(M_t) == 36 && sizeof(Mtx_t) == 64);
