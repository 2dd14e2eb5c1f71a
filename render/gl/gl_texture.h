// Texture objects: GL texture names wrapping GX texture and palette (TLUT) objects, rebuilt
// lazily (reload flag) when next drawn; the GL texture calls; texture records becoming texture
// objects; copies from the frame buffer into a texture.
#pragma once
#include "host/gx/gx.h"
#include "host/os/types.h"
#include "render/gl_texture_mgr.h"

struct TexRom;

// Parameters of glTexParameteri.
enum : u32 {
    GL_TEXTURE_MAG_FILTER = 35,
    GL_TEXTURE_MIN_FILTER = 36,
    GL_TEXTURE_WRAP_S = 37,
    GL_TEXTURE_WRAP_T = 38,
};
// glTexEnvi mode that selects the movie material.
constexpr int GL_TEXENV_MOVIE = 16;

// Reserved texture names.
enum : u32 {
    GL_TEX_EFFECT = 1,     // frame-buffer copies of the full-screen effects
    GL_TEX_MOTION = 2,     // motion-blur history
    GL_TEX_SHADOW = 3,     // the 400x400 shadow-map target
    GL_TEX_DEPTH_RAMP = 4, // the 16x16 depth ramp
};

class TextureObject_t : public GLTexture {
  public:
    explicit TextureObject_t(u32 name);
    ~TextureObject_t() override = default;

    // Makes the object current on GX; answers 2 for a colour-index texture with two palettes
    // (maps mapSlot and mapSlot + 1), else 1.
    int Flush();
    static constexpr int kAnimFrameHops = 10; // animated frames followed from one object
    int FlushImage();                         // this object's own image, whatever its animation frame
    // The palette lies directly behind the image (all levels for mipcount > 1).
    void SetTexPalette(void* pixels, unsigned int mipcount);
    void FlushPalettized8Bit32Entry();

    u32 id;
    u8 numPalettes;
    void* image;
    u32 imageBytes; // room of the buffer glTexImage2D gave (all levels); copies must fit in it
    void* palette;
    u32 mapSlot;
    GXTexObj texObj[2];
    GXTlutObj tlutObj[2];
    u32 format;
    u32 paletteFormat;
    u16 width, height;
    u32 wrapS, wrapT;
    u32 mipCount; // levels when more than one, else 0
    u32 magFilter, minFilter;
    u8 mipmap;
    u8 reload;
    TextureObject_t* animFrame; // stands in for this object's image while set
};

// The current texture object, or null.
TextureObject_t* GL_CurrentTexture();
// The default image every new object shows: 8x8 I8, 4x4 blocks of grey 0x80 and black.
const u8* GL_DefaultTextureImage();

void glGenTextures(unsigned long n, unsigned long* ids);
void glBindTexture(unsigned long target, unsigned long id);
void glDeleteTextures(unsigned long n, unsigned long* ids);
unsigned char glIsTexture(unsigned long id);
void glTexImage2D(unsigned long target, int level, int internalformat, unsigned long width,
                  unsigned long height, int border, unsigned long format, unsigned long type, void* pixels,
                  unsigned int mipcount);
void glTexParameteri(unsigned long target, unsigned long pname, int value);
void wiiglSetNumPalettes(unsigned char n);
void wiiglSetTLUTFormat(GXTlutFmt f);
// Gives the current object its palette explicitly (a texture record's resolved palette).
void wiiglSetTexPalette(void* palette);
void glTexEnvi(unsigned long target, unsigned long pname, int mode);
void glActiveTexture(unsigned long unit);
// Copies a frame-buffer rectangle (origin bottom-left) into the current object's image. An
// object still showing the default image has no buffer of its own, and a copy larger than the
// buffer glTexImage2D gave would write past it: both are refused with a report.
void glCopyTexImage2D(unsigned long target, int level, int format, int x, int y, unsigned long width,
                      unsigned long height, int clear);

void GL_AddTexRom(TexRom* t, unsigned int id);
void GL_RemoveTex(TexRom* t, unsigned int id);
void GL_SetupTexRom(TexRom* t, unsigned int id);

void _glTextureManager_Init();
void _glTexturing_Init();
