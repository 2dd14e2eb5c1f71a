// The decal manager: marks that explosions, lasers and persons leave on world surfaces. A mark is a
// square lying on the surface, textured with one of at most 8 textures; each texture has a ring of
// 100 marks (the oldest is overwritten). A mark on a wall may start a drip, a short streak that runs
// down it (a ring of 10). Marks never age: they stay until overwritten or flushed.
#pragma once
#include "core/math_types.h"
#include "host/os/types.h"

class DecalMgr {
  public:
    static constexpr int kSlots = 8;
    static constexpr int kCapacity = 100;
    static constexpr int kDrips = 10;

    struct Mark {
        V_t corner;
        u32 texture;
        V_t edge0;
        V_t edge1;
    };
    struct Drip {
        V_t points[8]; // two per row, rows at 0, 1/3, 2/3 and 1 of the length
        u32 texture;
        f32 speed;
        f32 limit;
    };
    struct Slot {
        s32 capacity;
        s32 count;
        s32 next;
        u32 texture; // name key; 0: free
        Mark* marks;
    };

    static void Create();
    static void Destroy();
    static DecalMgr* GetInstance() { return mpMgr; }

    // Adds a mark of `size` at position on the surface of the given normal; tangent may be null.
    // dripTexture 0: no drip. Answers the slot's count (0 when the mark was dropped).
    static int AddDecal(const V_t* position, const V_t* normal, const V_t* tangent, float size, unsigned texture,
                        unsigned dripTexture, float dripSize, float dripSpeed, float dripLimit);
    // Empties every slot and the drips; slots keep their textures.
    static void Flush();
    static void Update(float dt);
    // Queues the drawing in bin 3.
    static void Render();
    static void RenderCB(void* mgr);

    const Slot& GetSlot(int i) const { return maSlots[i]; }
    const Drip& GetDrip(int i) const { return maDrips[i]; }
    int DripCount() const { return mnDripCount; }
    const f32* SlotVertices(int i) const { return mapVertices[i]; }

  private:
    DecalMgr();
    ~DecalMgr();
    int Add(const V_t& position, const V_t& normal, const V_t* tangent, float size, u32 texture, u32 dripTexture,
            float dripSize, float dripSpeed, float dripLimit);
    void Draw();

    static DecalMgr* mpMgr;
    Slot maSlots[kSlots]{};
    Drip maDrips[kDrips]{};
    s32 mnDripCount = 0;
    s32 mnNextDrip = 0;
    f32* mapVertices[kSlots]{}; // capacity x 4 vertices of three floats
    u16* mpIndices = nullptr;   // quad k: 4k .. 4k + 3
    f32* mpTexCoords = nullptr; // per quad (0, 0), (1, 0), (1, 1), (0, 1)
};
