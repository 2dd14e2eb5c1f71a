// The base of the player cameras: owns the screen-layer camera object, keeps the matrix of the
// followed player and the camera shake every camera applies through ShakeUpdate. Also the records of
// the camera descriptor types "basecamera", "camera3rdperson" and "camerafps".
#pragma once
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/kestrel_object.h"

struct CamGame;
class PlayerInput;

// The player action reported to the current camera.
enum PlayerModes : s32 {
    PLAYERMODE_NONE = 0,
    PLAYERMODE_JUMP = 1, // a jump has just started
};

struct BaseCamDesc {
    f32 fov; // degrees
    f32 near;
};
static_assert(sizeof(BaseCamDesc) == 8, "a basecamera descriptor is 8 bytes");

// Registered for the descriptor files; no code reads it.
struct Camera3rdPersonDesc {
    f32 eyeoffset;
    V_t initposition;
    s32 isfollowjump;
    f32 springconst;
    f32 dampconst;
    f32 pitchmaxangel; // radians
    f32 pitchminangel;
    f32 sensitive;
    s32 isautorecover;
    f32 movevel;
    f32 moveacc;
};
static_assert(sizeof(Camera3rdPersonDesc) == 52, "a camera3rdperson descriptor is 52 bytes");

struct CamFPSDesc {
    f32 maxpitch; // radians
    f32 minpitch;
    f32 turnspeed;
    f32 yoffsettoplayerpos;
    f32 transitionspeed;
};
static_assert(sizeof(CamFPSDesc) == 20, "a camerafps descriptor is 20 bytes");

class BaseCamera : public KestrelObject {
  public:
    BaseCamera();
    explicit BaseCamera(const Mtx_t* m);
    ~BaseCamera() override;

    // Moves the camera for one frame; input is null when the player's input is to be ignored.
    virtual void Update(PlayerInput* input, float dt) = 0;
    // Takes over from the camera that was current.
    virtual void Blend(const BaseCamera* from) = 0;
    // Puts the camera back behind the player.
    virtual void Reset(int smooth) = 0;
    virtual void DoAction(PlayerModes mode) { mvLastPlayerMode = mode; }
    virtual void SetSpeed(float speed) {}

    // Replaces a running shake; a time of 0 or less ends it at the next ShakeUpdate.
    void SetShake(float strength, float time) {
        mfShakeStrength = strength;
        mfShakeTime = time;
    }
    // One frame of shake on the camera object and, in one mode, on *v.
    void ShakeUpdate(V_t* v, float dt);
    void SetPlayerMtx(const Mtx_t* m) { mvPlayerMtx = *m; }
    const Mtx_t* GetPlayerMtx() const { return &mvPlayerMtx; }
    const Mtx_t* GetCamToWorldMtx() const;
    CamGame* GetCamera() { return mpCamera; }
    const CamGame* GetCamera() const { return mpCamera; }
    const V_t& GetLookAt() const { return mvLookAt; }
    u32 GetClassKey() const { return mvClassKey; }
    PlayerModes GetLastPlayerMode() const { return mvLastPlayerMode; }
    float GetShakeTime() const { return mfShakeTime; }
    void SetLocked(int locked) { mnLocked = locked; }
    int IsLocked() const { return mnLocked; }

  protected:
    CamGame* mpCamera = nullptr;
    const BaseCamera* mpPrevCamera = nullptr;
    Mtx_t mvPlayerMtx;
    V_t mvLookAt{};
    f32 mfShakeStrength = 0;
    f32 mfShakeTime = 0;
    s32 mnLocked = 0;
    u32 mvClassKey = 0;
    PlayerModes mvLastPlayerMode = PLAYERMODE_NONE;
    const BaseCamDesc* mpDesc = nullptr;

  private:
    void Init(const V_t* at);
};

void BaseCamDesc_Register();
void Camera3rdPersonDesc_Register();
void CamFPSDesc_Register();
