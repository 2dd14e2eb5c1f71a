// The trail ("trail"): a ribbon behind a moving container, such as the streak of a swung weapon. At a
// fixed rate it records the container's position and x axis into a ring of samples; the ribbon runs
// from the newest sample back through the older ones as a Catmull-Rom spline, narrowing toward its
// end width and fading out over its last part. Messages turn it on, fade it out, clear it and dim it.
#pragma once
#include "core/components/block_component.h"
#include "core/components/component.h"
#include "core/math_types.h"

struct TrailComponentParams {
    u32 isactive;
    u32 startmessage;
    u32 stopmessage;
    u32 resetmessage;
    f32 widthstart;
    f32 widthend;
    s32 samplerate; // frames at 30 per second between samples
    s32 samplecount;
    u32 color; // 0x00BBGGRR
    u32 texture;
    f32 startfadeout;
    s32 subdivisions;
    f32 alphacutoff;
    f32 decaytime;
};
static_assert(sizeof(TrailComponentParams) == 56);

extern const ComponentStructDescEntry aTrailComponentStructDesc[14];

class TrailComponent : public BlockComponent<TrailComponentParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("trail");
    static constexpr u32 kScriptTypeId = Cinder::Crc32("trailcomponent");
    static constexpr u32 kMsgDim = Cinder::Crc32("dim_trail");
    static constexpr u32 kMsgBrighten = Cinder::Crc32("brighten_trail");
    enum Mode : u8 { MODE_OFF = 0, MODE_ON = 1, MODE_FADING = 2 };

    struct Sample {
        V_t position;
        V_t side;
    };

    TrailComponent(int name, ComponentContainer* container, const void* params);
    ~TrailComponent() override;
    int GetType() override { return int(kTypeId); }
    bool IsKestrelType(int typeId) const override;
    bool IsKestrelObject() override { return true; }
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    void Beam(const Mtx_t* m) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void Reset();
    float GetCurrentAlpha() const { return mvBaseAlpha; }
    void SetCurrentAlpha(float a) { mvBaseAlpha = mvAlpha = a; }
    u32 GetCurrentColor() const { return mvColor; }
    void SetCurrentColor(int c) { mvColor = u32(c); }
    float GetCurrentStartWidth() const { return mvStartWidth; }
    void SetCurrentWidth(float start, float end) { mvStartWidth = start, mvEndWidth = end; }
    static void RenderCallBack(void* self);

    // One ribbon vertex pair as drawn: both edges, colour and alpha.
    struct Pair {
        V_t a, b;
        float r, g, b_, alpha;
        float s;
    };
    // Builds the ribbon's vertex pairs (at most max); returns how many. Drawing uses the same walk.
    int BuildRibbon(Pair* out, int max) const;
    bool IsAdditive() const { return mParams.alphacutoff >= 0.98f; }

    u8 Mode() const { return mvMode; }
    int Committed() const { return mvCommitted; }
    float SampleInterval() const { return mvInterval; }
    float WidthStep() const { return mvWidthStep; }
    float FadeStep() const { return mvFadeStep; }
    float AlphaScale() const { return mvAlphaScale; }
    float Alpha() const { return mvAlpha; }
    bool IsInert() const { return mbInert; }

    static void DSetColor(int nargs, int result);
    static void DSetWidth(int nargs, int result);

  private:
    void Draw();

    u8 mvMode = MODE_OFF;
    int mvCommitted = 0;
    int mvWrite = 0;
    f32 mvTimer = 0;
    f32 mvInterval = 0;
    f32 mvWidthStep = 0;
    f32 mvFadeStep = 0;
    f32 mvInvSub = 0;
    f32 mvAlphaScale = 1.0f;
    f32 mvFadeTimer = 0;
    f32 mvAlpha = 1.0f;
    f32 mvBaseAlpha = 1.0f;
    u32 mvColor = 0;
    f32 mvStartWidth = 0;
    f32 mvEndWidth = 0;
    Sample* mpSamples = nullptr;
    Pair* mpPairs = nullptr; // the ribbon of one draw
    int mnPairs = 0;
    bool mbInert = false; // fewer than 3 samples or no subdivisions: nothing is recorded or drawn
};

void TrailComponentFactoryForceLink();
