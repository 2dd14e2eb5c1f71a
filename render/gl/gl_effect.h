// Full-screen effects laid over the rendered frame by the overlay: a tinted monochrome copy, a blur,
// a coloured gel, a bloom and a glow, built from copies of the frame buffer into the effect textures,
// a small working area in the lower-left corner of the frame buffer and additive screen quads. Also
// the effect textures' start-up and the frame copy that the heat haze and the underwater effect
// share.
#pragma once
#include "host/os/types.h"

// The effect codes of glFrameBufferEffectExt.
enum GL_EFFECT_e : int {
    GL_EFFECT_MONO = 1,           // tinted monochrome copy (current colour, strength as alpha)
    GL_EFFECT_BLUR = 2,           // glFrameBufferEffect_Blur(strength, 1)
    GL_EFFECT_GEL = 5,            // glFrameBufferEffect_Gel(strength, current colour, fade colour)
    GL_EFFECT_BLOOM = 8,          // glFrameBufferEffect_Bloom(strength, 1, 1)
    GL_EFFECT_COPY_FRAME = 10,    // bind texture 1 and copy the whole frame into it
    GL_EFFECT_BIND_FRAME = 11,    // bind texture 1
    GL_EFFECT_SHIFT_U = 12,       // emit the pair shifted by the strength in u (inside a primitive)
    GL_EFFECT_SHIFT_V = 13,       // emit the pair shifted in v
    GL_EFFECT_SMALL_VIEWPORT = 14, // the 192 x 160 working viewport
    GL_EFFECT_FULL_VIEWPORT = 15, // the full-frame viewport again
    GL_EFFECT_GLOW = 16,          // glFrameBufferEffect_Glow(strength)
    GL_EFFECT_COPY_SMALL_565 = 17, // the 192 x 160 corner into the current texture as RGB565
    GL_EFFECT_BIND_GLOW = 18,     // bind texture 9
    GL_EFFECT_COPY_SMALL = 19,    // bind texture 10, copy the corner into it as RGBA8, clearing it
    GL_EFFECT_BIND_SMALL = 20,    // bind texture 10
};

// Effect textures (besides 1, the frame copy, and 2, the motion-blur history).
enum : u32 {
    GL_TEX_GLOW = 9,   // 192 x 160 RGB565
    GL_TEX_SMALL = 10, // 192 x 160 RGBA8
    GL_TEX_BLUR = 11,  // 160 x 128 RGBA8 (12 and 13 likewise, unused)
};
constexpr u32 kEffectSmallW = 192, kEffectSmallH = 160;
constexpr u32 kEffectBlurW = 160, kEffectBlurH = 128;

class TextureObject_t;
extern TextureObject_t* pEffectTextureObject; // texture 1

// A screen-filling strip under the identity projection, drawn with the frame copy.
struct FrameBufferCopy {
    u8 color0[4]{};
    u8 color1[4]{};
    f32 offset[2]{};

    // Both matrices pushed as identity, texturing on with texture 1 bound, depth writes off; blend
    // by source alpha when asked, else blending off.
    void Startup(bool blend);
    // Colour 1 at the bottom edge when asked (a vertical gradient), else colour 0 everywhere.
    void Draw(bool useColour1);
};
// Texturing off, depth writes on, blending off with (source alpha, one minus source alpha), alpha
// test off, both matrices popped.
void FrameBufferCopy_End();

// Sets up the effect textures (and the heat texture) at start-up.
void _glEffectBuffer_Init();
void AllocBuffer(int texture, int format);

void glFrameBufferEffectSetStrengthExt(float strength);
// Kept; no effect reads it.
void glFrameBufferEffectSetTechniqueExt(int technique);
// The second colour of the gel effect.
void glFrameBufferEffectSetFadeColorExt(float r, float g, float b, float a);
// Applies an effect code; codes 0, 3, 4, 6, 7, 9 and those above 20 change nothing.
void glFrameBufferEffectExt(int code);
// Binds texture 1 and copies the whole frame into it (the HOME menu's capture).
void glEffectCopyFrameBufferEXT();

void glFrameBufferEffect_Blur(float s, int finish);
void glFrameBufferEffect_Bloom(float s, int boost, int finish);
void glFrameBufferEffect_Gel(float s, unsigned char r0, unsigned char g0, unsigned char b0, unsigned char r1,
                             unsigned char g1, unsigned char b1);
void glFrameBufferEffect_Glow(float s);

// The heat haze and the underwater effect's frame copy (gl_heat.cpp).
void glEffectResetFrameBufferEXT();
void glEffectAcquireFameBufferEXT();
