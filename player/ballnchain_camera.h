// The ball-and-chain follow camera: its goal (the chain end) is held at the chain length from a
// look-at point above the followed person, dragged along by the person's movement, its pitch springing
// back to a rest pitch; the stick swings it while btn_minus is held, a point of interest turns it, a
// blend-in glides it from another camera's view. The eye trails the chain end with a lag. A sphere
// phantom keeps the chain end out of the world, wraps the chain around edges between camera and
// person and fades out what comes between them (ballnchain_collision.cpp).
#pragma once
#include <vector>

#include "player/base_camera.h"
#include "player/camera_descs.h"

class Component;
class ComponentContainer;
class PhysicalBaseComponent;
class hkpSimpleShapePhantom;
class hkpWorldObject;

class BallNChainCamera : public BaseCamera {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("ballnchaincamera");
    static constexpr u32 kRailTypeId = Cinder::Crc32("camerarail");
    static constexpr u32 kFadeOutMsg = 0xD7F282E6u;
    static constexpr u32 kFadeInMsg = Cinder::Crc32("fade_in");
    static constexpr int kMaxFade = 8; // at most kMaxFade - 1 are used
    static constexpr int kMaxEdges = 8;

    enum : u32 {
        FLAG_BLEND = 0x1,
        FLAG_POI = 0x2,
        FLAG_POI_REACHED = 0x4,
        FLAG_JUMP = 0x10,
        FLAG_BLEND_FAR = 0x20,
        FLAG_FALLING = 0x40,
        FLAG_JUMP_STARTED = 0x80,
        FLAG_NO_MANUAL = 0x100,
    };

    // Follows player 1's person (PlayerMgr::GetCameraTarget(0)); without one it stands at the origin.
    BallNChainCamera();
    // Fades every listed object back in and leaves the physics world.
    ~BallNChainCamera() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    static void DestroyKestrelClass();
    void Update(PlayerInput* input, float dt) override;
    void Blend(const BaseCamera* from) override;
    void Reset(int smooth) override;
    void DoAction(PlayerModes mode) override;
    void SetSpeed(float) override {}

    // The point of interest is the container of the given component; returns non-zero once reached.
    // The camera lets go of it when that container goes.
    int SetPointOfInterest(Component* poi);
    ComponentContainer* GetPointOfInterest() const { return mpPointOwner; }
    void EnableButtonToMove(int enable);
    // Switches to the descriptor of that name key with a blend; 0 (reported) when none is loaded.
    int ChangeDescriptor(int nameKey);
    // Eye and chain end both.
    void SetPos(const V_t& p);
    const V_t& GetPos() const { return mvEye; }
    const V_t& GetChainEnd() const { return mvChainEnd; }
    float GetPitch() const { return mfPitch; }
    // A turn input (-1 or 1) that the next update uses in place of the stick's, then forgets.
    void SetPendingTurn(float turn) { mfPendingTurn = turn; }
    float GetRestPitch() const { return mfRestPitch; }
    float GetChainLength() const { return mfChainLength; }
    float GetLookAtYOffset() const { return mfLookAtYOffset; }
    u32 GetFlags() const { return mnFlags; }
    const BallNChainCamDesc* GetDesc() const { return mpDesc; }
    hkpSimpleShapePhantom* GetPhantom() const { return mpPhantom; }
    int GetFadeCount() const { return mnFadeCount; }
    PhysicalBaseComponent* GetFaded(int i) const {
        return i >= 0 && i < mnFadeCount ? mapFadeList[i] : nullptr;
    }
    int GetEdgeCount() const { return mnEdgeCount; }
    // Smooths an edge's normal n with the one remembered for its object, or remembers it while fewer
    // than kMaxEdges objects are remembered; marks the slot in seen.
    void RememberEdge(hkpWorldObject* object, V_t* n, float dt, u8* seen);
    // Fades every listed object back in, clearing their destroy callbacks, and forgets the edges: the
    // camera starts afresh (a mission restart).
    void ClearCollisionMemory();

    static void RemoveFromCollisionList(void* camera, PhysicalBaseComponent* comp);
    static int IsCreated() { return mIsCreated; }

  private:
    struct Hit {
        hkpWorldObject* object;
        u32 shapeKey;
        V_t point, normal;
    };
    enum Kind { IGNORED, TRANSPARENT, BLOCKING };

    const V_t& PlayerPos() const;
    const V_t& Facing() const;
    V_t BlendGoal(const V_t& lookAt) const;
    void Follow(PlayerInput* input, float dt, const V_t& lookAt, V_t* arm, u32* moved);
    void TurnToPointOfInterest(float dt, const V_t& lookAt, V_t* arm, u32* moved);
    // Collision (ballnchain_collision.cpp). A sweep gives every hit the kit reports, in the list the
    // camera keeps for it (room for 8 held, growing beyond): valid until the next sweep.
    const std::vector<Hit>& Sweep(const V_t& from, const V_t& to);
    static Kind Classify(hkpWorldObject* object, PhysicalBaseComponent** comp);
    void Touch(PhysicalBaseComponent* comp);
    void DirectSweep(const V_t& lookAt);
    void FullResolution(const V_t& lookAt, const V_t& p0, float y0, float dt);
    void ResetSweep(const V_t& lookAt);
    // The eye's step of this frame, from `from`: when it meets a solid object the eye takes the chain end.
    void KeepEyeOut(const V_t& from);
    // Fades back in what was not touched this frame; false when a message took the camera with it.
    bool MaintainFadeList();
    // Sends the fade-out message to the objects listed this frame; false when the camera went.
    bool SendFadeOuts();
    void DropFade(int k, bool fadeIn);

    V_t mvEye{}, mvChainEnd{};
    V_t mavEdgeNormal[kMaxEdges]{};
    hkpWorldObject* mapEdgeOwner[kMaxEdges]{};
    f32 mfChainLength = 0, mfLookAtYOffset = 0, mfRestPitch = 0, mfPitch = 0, mfLastPlayerY = 0;
    f32 mfPendingTurn = 0;
    V_t mvBlendLookAt{}, mvBlendPos{};
    s8 mnFadeCount = 0, mnEdgeCount = 0;
    hkpSimpleShapePhantom* mpPhantom = nullptr;
    PhysicalBaseComponent* mapFadeList[kMaxFade]{};
    u8 mabFadeSeen[kMaxFade]{}; // touched this frame; moves with its entry
    u8 mabFadeNew[kMaxFade]{};  // listed this frame, fade-out not yet sent
    Component* mpPointOfInterest = nullptr;
    ComponentContainer* mpPointOwner = nullptr; // the point's container, told apart when it goes
    u32 mnFlags = 0;
    // The current record, copied: a mission may unload the file it came from while the camera uses it.
    BallNChainCamDesc mDesc{};
    const BallNChainCamDesc* mpDesc = &mDesc;
    bool* mpGone = nullptr; // set while messages run: raised when the camera is deleted
    std::vector<Hit> mvHits;

    // Lets go of points whose container goes (a hook of the container manager while cameras live).
    static void ContainerGoing(ComponentContainer* c);
    BallNChainCamera* mpNextCamera = nullptr;
    static BallNChainCamera* spFirstCamera;

    static int mIsCreated;
};
