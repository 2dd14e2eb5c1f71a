// Four small components that animate or modify the display of a mesh without a skeleton:
// "meshanim" shows a list of meshes one after another (a flip-book), "meshblinking" shows a mesh that
// can blink on and off, "meshrotate" spins a mesh about its vertical axis and "meshshearing" wobbles a
// mesh with a damped shear. The rotating mesh is lit as a plain mesh is; the blinking one refills the
// shadow list its mesh record has.
#pragma once
#include "core/components/block_component.h"
#include "core/components/component.h"
#include "core/math_types.h"
#include "core/ptr32.h"

class LightState;
class Mesh3dStr;
struct Mesh3d_Wii;

struct MeshAnimParams {
    u32 isactive;
    u32 startmessage;
    u32 stopmessage;
    Ptr32<ComponentListHeader> meshlist; // names of the meshes, shown in list order
    f32 timestep;
    f32 wobble;
    u32 loopmeshlist;
};
static_assert(sizeof(MeshAnimParams) == 28);

class MeshAnimComponent : public BlockComponent<MeshAnimParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("meshanim");
    static constexpr int kMaxMeshes = 16;

    MeshAnimComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    bool IsDead() override { return !mbOn; }
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void Start();
    void Stop() { mbOn = mbRequested = false; }
    bool IsOn() const { return mbOn; }
    int Index() const { return mnIndex; }
    int Count() const { return mnCount; }
    Mesh3d_Wii* Current() const { return mbOn && mnIndex < mnCount ? mapMeshes[mnIndex] : nullptr; }
    static void RenderCB(void* self);

  private:
    void Draw();
    void Display();

    Mtx_t mvDisplay;
    Mtx_t mvWobble;
    Mesh3d_Wii* mapMeshes[kMaxMeshes] = {};
    int mnCount = 0;
    int mnIndex = 0;
    f32 mvTime = 0;
    bool mbOn = false;
    bool mbRequested = false;
};

struct MeshBlinkingParams {
    V_t position;
    Q_t rotation;
    u32 isactive;
    u32 createmessage;
    u32 destroymessage;
    u32 meshname;
    u32 startblinkmessage;
    u32 stopblinkmessage;
    f32 blinkduration;
    u32 isvisibleafterblink;
};
static_assert(sizeof(MeshBlinkingParams) == 60);

class MeshBlinkingComponent : public BlockComponent<MeshBlinkingParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("meshblinking");

    MeshBlinkingComponent(int name, ComponentContainer* container, const void* params);
    ~MeshBlinkingComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    bool IsDead() override { return !mvVisible; }
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    bool IsVisible() const { return mvVisible != 0; }
    bool IsBlinking() const { return mvBlinking != 0; }
    Mesh3dStr* GetMesh3dStr() const { return mpMesh; }

  private:
    void Display();

    Mesh3dStr* mpMesh = nullptr;
    u16 mvVisible = 1;
    u16 mvBlinking = 0;
    f32 mvLeft = 0;
    Mtx_t mvDisplay;
};

struct MeshRotateParams {
    u32 isactive;
    u32 createmessage;
    u32 destroymessage;
    u32 meshname;
    f32 rotatespeed; // radians per second
};
static_assert(sizeof(MeshRotateParams) == 20);

class MeshRotateComponent : public BlockComponent<MeshRotateParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("meshrotate");

    MeshRotateComponent(int name, ComponentContainer* container, const void* params);
    ~MeshRotateComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    bool IsVisible() const { return mvFlags & 1; }
    float Angle() const { return mvAngle; }
    LightState* GetLightState() const { return mpLightState; }
    Mesh3dStr* GetMesh3dStr() const { return mpMesh; }
    // Draws the mesh at once, with its lights when it has them; 0 when hidden.
    static int RenderInt(MeshRotateComponent* c);
    const Mtx_t& DisplayMtx() const { return mvDisplay; }
    // The field that holds the drawn mesh (a script mesh component swaps in a private copy).
    Mesh3dStr** MeshField() { return &mpMesh; }

  private:
    u8 mvFlags = 4;
    f32 mvAngle = 0;
    Mesh3dStr* mpMesh = nullptr;
    LightState* mpLightState = nullptr;
    Mtx_t mvDisplay;
};

struct MeshShearingParams {
    f32 shearamount;
    f32 damping;
    f32 frequency;
    u32 xaxis;
    u32 yaxis;
    u32 zaxis;
    u32 meshname; // no row fills it: the world instance's mesh
    u32 isactive;
    u32 startmessage;
    u32 stopmessage;
};
static_assert(sizeof(MeshShearingParams) == 40);

class MeshShearingComponent : public BlockComponent<MeshShearingParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("meshshearing");

    MeshShearingComponent(int name, ComponentContainer* container, const void* params);
    ~MeshShearingComponent() override;
    int GetType() override { return int(kTypeId); }
    void Init() override;
    void Update(float dt) override;
    int Render(int pass) override;
    void Message(int msg) override;
    bool IsDead() override { return !mbOn; }
    int PersistenceSize() override { return 4; }
    void* PersistenceSave(void* cursor) override;
    void* PersistenceLoad(void* cursor) override;
    void PersistenceReset() override;

    void Start();
    bool IsOn() const { return mbOn; }
    const Mtx_t& ShearMtx() const { return mvShear; }
    const Mtx_t& DisplayMtx() const { return mvDisplay; }
    static void RenderCB(void* self);
    Mesh3dStr** MeshField() { return &mpMesh; }

  private:
    Mtx_t mvDisplay;
    Mtx_t mvShear;
    Mesh3dStr* mpMesh = nullptr;
    bool mbOn = false;
    bool mbRequested = false;
    f32 mvTime = 0;
};

void MeshAnimComponentsFactoryForceLink();
