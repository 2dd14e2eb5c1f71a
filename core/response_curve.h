// Piecewise-linear response curves: nKeys rows of (1 + nValues) floats, {key, value 1 .. value n},
// keys ascending.
#pragma once

// out[0 .. nValues-1] = the values at x, linear between the keys around it and held beyond the
// first and last key. A table without keys leaves out untouched.
void ResponseCurve_Eval(int nKeys, const float* table, int nValues, float x, float* out);
