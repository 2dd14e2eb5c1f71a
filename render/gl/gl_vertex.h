// Immediate mode (glBegin ... glEnd into per-frame vertex buffers, drawn as 16-bit indexed
// primitives) and client vertex arrays. Primitive codes are GX's (0x80 quads, 0x90 triangles,
// 0x98 strip, 0xA0 fan, 0xA8 lines, 0xB0 line strip, 0xB8 points).
#pragma once
#include "host/os/types.h"

// Client-array bits.
enum : u32 { GL_COLOR_ARRAY = 1, GL_TEXTURE_COORD_ARRAY = 4 };

extern u32 numVertsThisBeginEnd;

void glBegin(unsigned long prim);
void glVertex3f(float x, float y, float z);
void glVertex3fv(const float* v);
void glColor4ub(unsigned char r, unsigned char g, unsigned char b, unsigned char a);
void glColor4f(float r, float g, float b, float a);
void glColor4fv(const float* c);
void glColor3f(float r, float g, float b);
void glTexCoord2f(float s, float t);
void glTexCoord2fv(const float* st);
// Draws the primitive. When the set's 15360 vertices run out the open primitive moves to the
// set's start (what came before it is drawn already); one longer than the set is drawn in parts.
void glEnd();
void glBeginEx(unsigned long prim, unsigned long, int);
void glEndEx();
void glVertex_V3f_C3f_T2f(float x, float y, float z, float r, float g, float b, float s, float t);

void glVertexPointer(int size, unsigned long type, unsigned long stride, void* p);
void glColorPointer(int size, unsigned long type, unsigned long stride, void* p);
void glTexCoordPointer(int size, unsigned long type, unsigned long stride, void* p);
void glEnableClientState(unsigned long bits);
void glDisableClientState(unsigned long bits);
void glDrawArrays(unsigned long prim, int first, unsigned long count);
void glDrawElements(unsigned long prim, unsigned long count, unsigned long type, const void* indices);
void wiiglSetDummyColorArray();

void _glVertexArray_Init();
void _glVertexArray_Reset();
void _glVertexBuffer_Reset();
void _glVertexFormat_Flush();
