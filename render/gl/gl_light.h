// GX's eight hardware lights through GL-style calls: colour, position or direction (world space,
// turned into eye space when set), distance attenuation, the global ambient colour, the material
// colour, the enable mask, and the specular light that drives the alpha channel.
#pragma once
#include "host/os/types.h"

// Parameters of glLightfv and glMaterialfv.
enum : u32 {
    GL_LIGHT_COLOR = 1,
    GL_LIGHT_POSITION = 3,
    GL_CONSTANT_ATTENUATION = 6,
    GL_LINEAR_ATTENUATION = 7,
    GL_QUADRATIC_ATTENUATION = 8,
    GL_MATERIAL_AMBIENT = 0,
    GL_MATERIAL_DIFFUSE = 1,
};

constexpr u32 kGLLights = 8;
constexpr float kDirectionalLightDistance = 100000.0f;

extern float s_fAttenuationNumerator;

// light 0..7; other lights are refused with a report.
void glLightfv(unsigned long light, unsigned long pname, const float* p);
void glLightModelfv(unsigned long pname, const float* p);
void glLightModeli(unsigned long pname, int value);
void glMaterialfv(unsigned long face, unsigned long pname, const float* p);
void wiiglEnableLight(unsigned long i);
void wiiglDisableLight(unsigned long i);
void wiiglSetAttenuationNumerator(float n);
void wiiglSetupSpecularLight(unsigned long light, float intensity, float* dir);
void wiiglClearSpecularMask();
void ENABLE_SPECULAR(unsigned char shininess);
void DISABLE_SPECULAR();

void _glLighting_Init();
void _glMaterial_Init();
