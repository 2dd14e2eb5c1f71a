// Components that slide the texture of their container's mesh: "uvscroll" at constant speeds that
// messages switch on and off and scripts change ("uvscrollcomponent": modifyu, modifyv, setu, setv,
// getu, getv), and "uvacceleratescroll" ramping its speeds from start to base speeds and on a
// message from base to end speeds, telling the container when the slow-down ends. Both write the
// offsets into the mesh data, which every placement of that mesh data shares.
#pragma once
#include "core/components/component.h"

class Mesh3dStr;

struct UVScrollComponentParams {
    u32 isactive;
    u32 startmessage;
    u32 stopmessage;
    f32 uspeed; // texture widths per second
    f32 vspeed;
    u32 resetuvmessage;
};
static_assert(sizeof(UVScrollComponentParams) == 24);

struct UVAccelerateScrollComponentParams {
    u32 isactive;
    u32 startmessage;
    u32 stopmessage;
    u32 deceleratemessage;
    u32 donemessage;
    f32 acceleratetime;
    f32 deceleratetime;
    f32 startspeedu, startspeedv;
    f32 basespeedu, basespeedv;
    f32 endspeedu, endspeedv;
};
static_assert(sizeof(UVAccelerateScrollComponentParams) == 52);

extern const ComponentStructDescEntry aUVScrollComponentStructDesc[6];
extern const ComponentStructDescEntry aUVAccelerateScrollComponentStructDesc[13];

// Offsets wrapped into 0 to 1: above 1 less 1, then below 0 plus 1.
float UVScroll_Wrap(float offset);

class UVScrollComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("uvscroll");
    static constexpr u32 kScriptTypeId = Cinder::Crc32("uvscrollcomponent");

    UVScrollComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override;
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    bool IsKestrelObject() override { return true; }
    static void DestroyKestrelClass();

    void ModifyU(float d) { mvSpeedU += d; }
    void ModifyV(float d) { mvSpeedV += d; }
    void SetU(float s) { mvSpeedU = s; }
    void SetV(float s) { mvSpeedV = s; }

    static void DModifyU(int nargs, int result);
    static void DModifyV(int nargs, int result);
    static void DSetU(int nargs, int result);
    static void DSetV(int nargs, int result);
    static void DGetU(int nargs, int result);
    static void DGetV(int nargs, int result);

    const UVScrollComponentParams& Params() const { return mParams; }
    bool IsRunning() const { return mvRunning != 0; }
    float OffsetU() const { return mvOffsetU; }
    float OffsetV() const { return mvOffsetV; }
    float SpeedU() const { return mvSpeedU; }
    float SpeedV() const { return mvSpeedV; }
    Mesh3dStr* MeshStr() const { return mppMesh ? *mppMesh : nullptr; }

  private:
    UVScrollComponentParams mParams;
    // The mesh component's field that holds the entry it draws (a script may give it a private copy
    // of its mesh), read at each use; the entry is not owned.
    Mesh3dStr** mppMesh = nullptr;
    u32 mvRunning = 0;
    f32 mvOffsetU = 0, mvOffsetV = 0, mvSpeedU = 0, mvSpeedV = 0;
};

class UVAccelerateScrollComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("uvacceleratescroll");
    enum : u32 { SCROLLING = 1, ACCELERATING = 2, DECELERATING = 4 };

    UVAccelerateScrollComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 12; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void Accelerate();
    void Decelerate();

    u32 Flags() const { return mvFlags; }
    float SpeedU() const { return mvSpeedU; }
    float SpeedV() const { return mvSpeedV; }
    float OffsetU() const { return mvOffsetU; }
    float AccelU() const { return mvAccelU; }
    float AccelV() const { return mvAccelV; }

  private:
    u32 mvFlags = 0;
    f32 mvAccelU = 0, mvAccelV = 0, mvOffsetU = 0, mvOffsetV = 0, mvSpeedU = 0, mvSpeedV = 0;
    Mesh3dStr** mppMesh = nullptr; // as for the uvscroll component
    Mesh3dStr* MeshStr() const { return mppMesh ? *mppMesh : nullptr; }
    UVAccelerateScrollComponentParams mParams;
};

void UVScrollComponentFactoryForceLink();
