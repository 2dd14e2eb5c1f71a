// Render objects and the bins they are queued into. A render object is a mesh with its world
// matrix or a draw callback with its argument; a bin holds pointers to them, sorts them when asked
// and draws them in order.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

struct Mesh3d_Wii;

enum : u8 { RENDEROBJ_MESH = 0, RENDEROBJ_CALLBACK = 1 };

// Sub-flags of a render object.
enum : u16 {
    RENDEROBJ_WORLD = 0x1,       // world geometry; read by no bin
    RENDEROBJ_FINISH_MOVE = 0x2, // drawn only in finishing-move mode
    RENDEROBJ_DEATH_SEQ = 0x4,   // stays visible in death-sequence mode
};

struct alignas(16) RenderObj {
    u8 kind;
    u8 zero;
    u16 subFlags;
    f32 key; // squared distance from the camera
    union {
        Mesh3d_Wii* mesh;
        void (*callback)(void*);
    };
    union {
        Mtx_t mtx; // kind 0, copied at queue time
        struct {
            void* arg;
            u32 second;
        } cb;
    };
};

// Bin flags.
enum : u32 {
    OBJBIN_SORT_FAR_TO_NEAR = 1,
    OBJBIN_ALWAYS_CALLBACKS = 2, // the callbacks run on an empty bin too
    OBJBIN_ENABLED = 4,
    OBJBIN_SORT_NEAR_TO_FAR = 16,
};

struct ObjBin {
    int index;
    u32 flags;
    int capacity;
    int count;
    RenderObj** objs;
    void (*pre)(ObjBin*);
    void (*post)(ObjBin*);
};

// The shared empty bin every slot points to before the bins are built.
extern ObjBin ObjBin_nullObject;

// The array comes from the current heap; the bin is enabled. Null when memory is short.
ObjBin* ObjBin_New(int index, int capacity, int flags, void (*pre)(ObjBin*), void (*post)(ObjBin*));
void ObjBin_Delete(ObjBin* bin);
// Drops the object when the bin is full.
void ObjBin_Add(ObjBin* bin, RenderObj* obj);
void ObjBin_Sort(ObjBin* bin);
void ObjBin_Render(ObjBin* bin, int finishMove, int deathSequence);
void ObjBin_Flush(ObjBin* bin);

// The sort orders: larger keys first (far to near) and smaller keys first (near to far). Keys
// compare in hundredths, as whole numbers.
int RenderHdr_Cmp1(const void* a, const void* b);
int RenderHdr_Cmp1_Opa(const void* a, const void* b);
