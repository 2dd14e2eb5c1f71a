// State shared by the pieces of the host graphics library. Not for users of GX.
#pragma once
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "host/gx/gl.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/os/host_alloc.h"

// The console's frame buffer; the host's is kGXEfbWidth x kGXEfbHeight times GXHost_Scale(), and every
// rectangle of it (viewport, scissor, clears, copies) is scaled with it.
constexpr u32 kGXEfbWidth = 640;
constexpr u32 kGXEfbHeight = 480;
constexpr u32 kGXMaxScale = kGXHostMaxScale;
constexpr u32 kGXMaxTexCoords = 8;

struct GXAttrFmt {
    u8 cnt;
    u8 type;
    u8 frac;
};

struct GXArrayBinding {
    const u8* base;
    u32 stride;
};

struct GXChanCtrl {
    bool enable;
    u8 ambSrc;
    u8 matSrc;
    u32 lightMask;
    u8 diffFn;
    u8 attnFn;
};

struct GXTexGen {
    u8 func; // GXTexGenType
    u8 src;  // GXTexGenSrc
    u8 mtx;  // texture matrix id (GXTexMtx) or position matrix id
    u8 normalize;
    u8 postMtx; // GXPTTexMtx
};

struct GXTevStage {
    u8 coord;         // GXTexCoordID or GX_TEXCOORD_NULL
    u8 map;           // GXTexMapID or GX_TEXMAP_NULL
    bool mapDisabled; // GX_TEX_DISABLE was given with the map
    u8 chan;          // GXChannelID
    u8 colorIn[4], alphaIn[4];
    u8 colorOp, colorBias, colorScale, colorClamp, colorReg;
    u8 alphaOp, alphaBias, alphaScale, alphaClamp, alphaReg;
    u8 kcsel, kasel;
    u8 rasSwap, texSwap;
    // indirect
    u8 indStage, indFormat, indBias, indMtx, indWrapS, indWrapT, indAddPrev, indUtcLod, indAlpha;
};

struct GXIndOrder {
    u8 coord, map;
    u8 scaleS, scaleT;
};

struct GXIndMtx {
    f32 m[2][3];
    s8 scaleExp;
};

struct GXTexMapSlot {
    bool loaded;
    GXTexObj obj;
};

// Dirty groups of GL state, applied before the next draw.
enum : u32 {
    kGXDirtyViewport = 1u << 0,
    kGXDirtyScissor = 1u << 1,
    kGXDirtyCull = 1u << 2,
    kGXDirtyDepth = 1u << 3,
    kGXDirtyBlend = 1u << 4,
    kGXDirtyMask = 1u << 5,
    kGXDirtyClip = 1u << 6,
    kGXDirtyMatrices = 1u << 7,
    kGXDirtyLights = 1u << 8,
    kGXDirtyTextures = 1u << 9,
    kGXDirtyAll = 0xffffffffu,
};

struct GXState {
    // vertex input
    u8 vtxDesc[GX_VA_MAX_ATTR];
    GXAttrFmt vtxFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    GXArrayBinding arrays[GX_VA_MAX_ATTR];

    // transform unit memory: position and texture matrices (rows of four), normal matrices
    // (rows of three, at the rows of their position matrix), post-transform matrices.
    f32 xf[64][4];
    f32 nrm[30][3];
    f32 post[64][4];
    u32 currentMtx;
    u32 projType;
    f32 proj[6];
    f32 viewport[6];
    u32 scissor[4];
    u32 clipMode;

    // rasteriser and pixel pipeline
    u32 cullMode;
    bool zEnable;
    u32 zFunc;
    bool zUpdate;
    bool zCompBeforeTex;
    bool colorUpdate;
    bool alphaUpdate;
    u32 blendType, blendSrc, blendDst, logicOp;
    u32 alphaComp0, alphaComp1, alphaOp;
    u8 alphaRef0, alphaRef1;
    u32 fogType;
    f32 fogStart, fogEnd, fogNear, fogFar;
    GXColor fogColor;
    f32 zScale, zOffset;
    u8 lineWidth, pointSize;
    u8 numChans;
    GXChanCtrl chan[4]; // COLOR0, COLOR1, ALPHA0, ALPHA1
    GXColor matColor[2];
    GXColor ambColor[2];
    GXLightObj lights[8];

    // texture-coordinate generation
    u8 numTexGens;
    GXTexGen texGen[8];

    // textures
    GXTexMapSlot texMaps[8];

    // texture environment
    u8 numTevStages;
    GXTevStage tev[16];
    s16 tevReg[4][4]; // PREV, REG0..2: r, g, b, a (signed 11-bit range kept)
    GXColor kColor[4];
    u8 swapTable[4][4];
    u8 numIndStages;
    GXIndOrder indOrder[4];
    GXIndMtx indMtx[3];

    // copies into textures
    u16 texCopySrc[4];
    u16 texCopyDstW, texCopyDstH;
    u32 texCopyFmt;
    bool texCopyMip;

    // frame buffers and copies
    u32 pixelFmt, zFmt;
    GXColor clearColor;
    u32 clearZ;
    u16 dispSrc[4];
    u16 dispDstW, dispDstH;
    f32 yScale;
    u32 gamma;
    u8 copyAA;
    u8 samplePattern[12][2];
    u8 copyVF;
    u8 vfilter[7];

    u32 dirty;
    // rows of the transform memory changed since the last upload: xf 0..63, nrm 64..93,
    // post 94..157 (kGXDirtyMatrices is set with them)
    u32 xfDirtyLo, xfDirtyHi;
};
constexpr u32 kGXXfRows = 64 + 30 + 64;
// Marks rows of the transform memory (numbered as above) for upload.
inline void GXState_MarkXF(GXState& s, u32 first, u32 rows) {
    s.xfDirtyLo = first < s.xfDirtyLo ? first : s.xfDirtyLo;
    s.xfDirtyHi = first + rows > s.xfDirtyHi ? first + rows : s.xfDirtyHi;
    s.dirty |= kGXDirtyMatrices;
}

GXState& GXState_Get();
void GXState_SetDefaults(GXState* s);
void GXTev_SetDefaults(GXState* s);

// The host vertex as the GL draw reads it.
struct GXHostVertex {
    f32 pos[3];
    f32 nrm[3];
    u8 clr[2][4];
    f32 tex[kGXMaxTexCoords][2];
    f32 pnmtx;
};

// What a draw's vertices carry (part of the shader key).
struct GXVertexInfo {
    bool hasNrm;
    bool hasClr[2];
    u8 texMask;
};

// The part of an array that indexed vertices read: elements lo..hi of bytes each (base null:
// nothing read).
struct GXArrayRead {
    const u8* base;
    u32 stride;
    u32 lo, hi;
    u32 bytes;
};

// Bytes of one vertex under the current descriptor and format fmt.
u32 GXGeometry_VertexSize(u32 fmt);
// Decodes count vertices of the big-endian vertex stream data (size bytes) and appends them to
// out in GL order (quads as two triangles, or with quadCorners their four corners as they are); gives the GL mode and what the vertices carry, and
// widens reads[attribute] by the array elements read (when reads is given). Answers the number
// of vertices appended (0: nothing to draw).
u32 GXGeometry_Assemble(u32 prim, u32 fmt, u32 count, const u8* data, size_t size,
                        HostBuffer<GXHostVertex>* out, GLenum* mode, GXVertexInfo* info, GXArrayRead* reads,
                        bool quadCorners = false);
// Decodes and draws count vertices of the big-endian vertex stream data (size bytes).
void GXGeometry_Draw(u32 prim, u32 fmt, u32 count, const u8* data, size_t size);
bool GXGeometry_IsDrawOpcode(u8 op);

// GL side: the context's objects, created on first use.
bool GXGL_Ready();                // a context exists and the EFB is set up
void GXGL_BindEfb();              // make the EFB the draw target again
void GXGL_ApplyState(GXState* s); // dirty groups into GL
u32 GXGL_EfbColorTexture();
u32 GXGL_EfbDepthTexture();
u32 GXGL_EfbFramebuffer();
bool GXGL_Drawing(); // GXHost_SetDrawing
bool GXPixelFmt_HasAlpha(u32 fmt);
// Clears a rectangle of the EFB to the copy-clear colour and depth (the EFB must be bound).
void GXEfb_Clear(u32 left, u32 top, u32 wd, u32 ht);
void GXEfb_ContextCreated();
// Makes the frame buffer a clear of part of the EFB copies from, holding the copy-clear values.
void GXEfb_MakeClearSource();
// The EFB was made again at a new scale: the frame buffers of its size are made again.
void GXEfb_ScaleChanged();
// Host vertices stream through a ring of buffers: MapVertices gives room for count of them (null when
// none could be mapped) and the first one's index, to be written before UnmapVertices; then they are
// drawn as they are, or as quads from their corners (four each, in GX order), two triangles each.
GXHostVertex* GXGL_MapVertices(u32 count, long* first);
void GXGL_UnmapVertices();
void GXGL_DrawVerticesAt(GLenum mode, long first, u32 count);
void GXGL_DrawQuadsAt(long first, u32 quads);
// A vertex array object reading GXHostVertex records from its own buffer (left bound).
void GXGL_MakeVertexArray(GLuint* vao, GLuint* vbo);
void GXGL_UseVertexArray(GLuint vao, GLuint vbo);

// Display lists: decoded lists are kept with their vertex buffers; a new GL context drops them.
void GXDisplayList_Forget();
u32 GXStats_DisplayCopies();
void GXStats_CountListDecode();
void GXStats_CountListHit();

// Shaders: a cache of generated programs by state key.
struct GXProgram;
// True when the alpha compare rejects every fragment the state can give: the draw changes nothing.
bool GXShader_DrawsNothing(const GXState& s);
GXProgram* GXShader_Get(const GXState& s, const GXVertexInfo& info);
void GXShader_Use(GXProgram* p, const GXState& s);
u32 GXShader_ProgramCount();
// A key of what the renderer builds code for at a draw's first use: the program's key, the GL
// modes drawn (a bit per GL primitive), the depth, cull, blend and mask state and the used
// textures' formats, sampling and whether their sides are powers of two.
u64 GXShader_DrawKey(const GXState& s, const GXVertexInfo& info, u32 modes);
// The same as words: the program's key, the modes, the depth and cull word, the blend word and a
// word for each texture map (0 when unused). GXShader_WordsKey gives DrawKey's key of them.
constexpr u32 kGXDrawWords = 20 + 16 * 5 + 3 + 8;
void GXShader_DrawWords(const GXState& s, const GXVertexInfo& info, u32 modes, u32* words);
u64 GXShader_WordsKey(const u32* words);
// The program of a draw's words (built if not yet), null when they name no program of this build or
// a texture map's word where the program samples none (or none where it does).
GXProgram* GXShader_ForWords(const u32* words);
// Whether the words name a program of this build, its maps those the key samples (nothing built).
bool GXShader_WordsAreSound(const u32* words);
// Off: GXShader_Warm holds the program cache's keys to what a draw gives but builds none of them.
void GXShader_BuildListedAtStart(bool on);
// Deletes every program built, as if none had been (a fuzzer's start after start).
void GXShader_ForgetPrograms();
// Warm-up (GXHost_BeginWarmUp): whether a draw goes to GL. Outside a warm-up every draw does and
// its key is noted as met; inside one only a draw of a key not met before does, as many as the
// warm-up allows.
bool GXWarmUp_Take(const GXState& s, const GXVertexInfo& info, u32 modes);
void GXWarmUp_ContextCreated();
// Draws each combination the list of combinations met (GXHost_SetDrawList) holds, once, into a
// throw-away target: as the graphics start, so that none costs the renderer's building at its
// first draw for the picture. Answers how many it drew.
u32 GXWarmUp_DrawList();
// Makes the frame buffer a warm-up keeps the EFB in.
void GXWarmUp_MakeTargets();
void GXWarmUp_ScaleChanged();
bool GXWarmUp_Active(); // between GXHost_BeginWarmUp and GXHost_EndWarmUp
// Sends the changed rows of the transform memory to the buffer every program reads (binding it
// again with rebind).
void GXShader_UploadXF(GXState* s, bool rebind);
void GXShader_ContextCreated();
void GXShader_LightsChanged(); // a light was loaded
void GXShader_CacheCounts(u32* lookups, u32* misses);
void GXShader_Forget(); // GL's current program was changed outside the cache
// Builds the programs the cache file names (once, with the first GL context; nothing without a file).
void GXShader_Warm();
// Compiles and links a vertex and a fragment shader; a failure panics with GL's log (what names
// the program in the message).
GLuint GXShader_Link(const char* what, const char* vs, const char* fs);

// FIFO: advances the write pointer for a command of n bytes.
void GXFifo_Write(u32 bytes);

// The layer's fences. GXFence_Done is called once a fence was seen signalled (by GXFence_Wait or a
// poll) and takes the place of glDeleteSync: the fence is deleted once a later fence was seen
// signalled too (gx_fences.cpp says why). Forget drops them with their context.
GLsync GXFence_Make();
void GXFence_Wait(GLsync s); // until signalled
void GXFence_Done(GLsync s);
u32 GXFence_Kept(); // made and not yet deleted
void GXFence_Forget();

// The software renderer's drawing threads (llvmpipe 22) may still be unlocking a scene's fence when
// a poll already sees it signalled; the fence must not be freed then. With those threads the layer
// settles the renderer before and after every GL call that hands a scene over on its own (blits,
// copies, frame-buffer switches, read-backs, flushes): what was drawn is flushed, drawn and waited
// for, and its fence stays referenced until a later fence was seen signalled, so no scene is ever
// left behind unsettled. A no-op without those threads (gx_fences.cpp says more).
void GXFence_Settle();
void GXFence_SetSettling(bool on); // with the renderer's threads; chosen with each context
bool GXFence_Settling();
// Settles the renderer when made and when it goes.
class GXSettled {
  public:
    GXSettled() { GXFence_Settle(); }
    ~GXSettled() { GXFence_Settle(); }
    GXSettled(const GXSettled&) = delete;
    GXSettled& operator=(const GXSettled&) = delete;
};

// Frames in flight: a display copy ends a frame; the main thread waits while the frame before
// it is still being drawn. A new GL context forgets them.
void GXFrames_End();
void GXFrames_Forget();
// Times a wait of the main thread for the renderer (for the frame statistics).
class GXRendererWait {
  public:
    GXRendererWait();
    ~GXRendererWait();
    GXRendererWait(const GXRendererWait&) = delete;
    GXRendererWait& operator=(const GXRendererWait&) = delete;

  private:
    u64 mStart;
};

// Statistics.
void GXStats_CountDraw();
void GXStats_CountCopy();
void GXStats_CountTexCopy();
void GXStats_CountRefusedList();

// Call log for tests (no cost while the log is off).
#define GX_LOG(...)                                                                                          \
    do {                                                                                                     \
        if (HostCallLog_Enabled()) HostCallLog_Add(__VA_ARGS__);                                             \
    } while (0)
