// A cube of side 2 about the origin, drawn unlit and untextured under a matrix, each face a shade of
// one colour so that its edges show.
#pragma once
#include "core/math_types.h"

void ShadedCube_Draw(const Mtx_t* m, unsigned char r, unsigned char g, unsigned char b);
