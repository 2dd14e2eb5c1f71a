// The lightning ("lightning"): electric bolts fired from the container. Each bolt is a jagged ribbon of
// `segcount` segments whose points are laid out when it fires (a sum of three sine waves, a random walk
// and per-step limits); it grows point by point, may jitter while it lives and fades away after its
// duration. The component fires its bolts in turn from a sphere, ring or disc round the container and
// tells the container when a bolt has reached its full length.
#pragma once
#include "core/components/block_component.h"
#include "core/components/component.h"
#include "core/math_types.h"

struct LightningParams {
    u32 isactive;
    u32 start, stop, hit;
    u32 bolttexture;
    f32 wmax, wmin;
    f32 gspd, sspd;
    f32 jx, jy, jw;
    f32 f1a, f2a, f3a;
    f32 f1b, f2b, f3b;
    f32 f1c, f2c, f3c;
    f32 feex, feey;
    f32 infx, infy;
    f32 chgx, chgy;
    f32 duration;
    f32 fadespan;
    f32 boltlength;
    s32 segcount;
    u32 color; // bytes in memory order red, green, blue, alpha
    s32 boltcount;
    f32 firerate;
    f32 radius;
    u32 shape;       // 1 sphere, 2 cylinder, 4 disc
    u32 orientation; // 1 radial, 2 tangential
    u32 features;    // 1 jitter, 2 jitterend, 8 fade, 0x10 local, 0x20 area, 0x40 continuous
};
static_assert(sizeof(LightningParams) == 152);

enum : u32 {
    LIGHTNING_JITTER = 0x1,
    LIGHTNING_JITTEREND = 0x2,
    LIGHTNING_FADE = 0x8,
    LIGHTNING_LOCAL = 0x10,
    LIGHTNING_AREA = 0x20,
    LIGHTNING_CONTINUOUS = 0x40,
};

// One bolt.
class Lightning {
  public:
    struct Point {
        f32 halfWidth, x, y, z;
    };

    Lightning(const LightningParams* params, int);
    ~Lightning();
    Lightning(const Lightning&) = delete;
    Lightning& operator=(const Lightning&) = delete;

    void Fire(const Mtx_t* frame);
    void Update(float dt);
    void Jitter(float dt);
    void Render();
    bool IsFired() const { return mAlive != 0; }
    // Gone at once: a bolt that lasts until its component is turned off.
    void End() { mAlive = 0; }
    int GetSegmentLastNum() const { return mCreated; }
    bool TstFeature(int f) const { return (mpParams->features & u32(f)) != 0; }
    const Point& GetPoint(int i) const { return mpPoints[i]; }
    const u8* VertexColor(int vertex) const { return mpColors + 4 * vertex; }
    const f32* VertexTexCoord(int vertex) const { return mpTexCoords + 2 * vertex; }
    int PointCount() const { return mnPoints; }
    const Mtx_t& GetFrame() const { return mFrame; }

  private:
    void CreateSegment(unsigned int k);
    void WriteVertices(unsigned int k);
    void SetSegmentColor(unsigned int k);
    void ClrSegmentColor(unsigned int k);
    void FadeSegment(unsigned char k, float dt);
    bool Transparent(int k) const;

    u16 mFadeAmount;
    u8 mCreated = 0, mTexStep = 0, mFadeIndex = 0, mAlive = 0, mTimed = 0;
    f32* mpPositions = nullptr; // two per point
    f32* mpTexCoords = nullptr;
    u8* mpColors = nullptr;
    f32 mLifeLeft = 0, mGrowth = 0, mFade = 0;
    Point* mpPoints = nullptr;
    int mnPoints = 0;
    Mtx_t mFrame;
    const LightningParams* mpParams;
};

class LightningComponent : public BlockComponent<LightningParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("lightning");
    enum : u8 { ST_ACTIVE = 0x1, ST_ALL_FIRED = 0x2, ST_HIT_SENT = 0x4 };

    LightningComponent(int name, ComponentContainer* container, const void* params);
    ~LightningComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void TurnOn();
    void TurnOff();
    void SetFlags(unsigned int f) { mvState |= u8(f); }
    void ClrFlags(unsigned int f) { mvState &= u8(~f); }
    bool TstFlags(unsigned int f) const { return (mvState & f) != 0; }
    bool IsOn() const { return mvOn != 0; }
    int BoltCount() const { return mnBolts; }
    Lightning* Bolt(int i) const { return i >= 0 && i < mnBolts ? mapBolts[i] : nullptr; }
    static void RenderCallBack(void* self);

  private:
    void Frame(Mtx_t* out);
    void Draw();

    u8 mvState = 0;
    s8 mvNext = 0;
    s8 mvOn = 0;
    f32 mvAccum = 0;
    Lightning** mapBolts = nullptr;
    int mnBolts = 0;
};

void LightningComponentFactoryForceLink();
