// "character": a Character model in an ordinary object. It creates the character from a "character"
// descriptor, updates and draws it at its container's matrix (or an override matrix), plays
// animations for scripts with a loop count and an end callback, idles or turns with a vehicle's
// wheels, hangs objects on the character's markers, fades glow, tints materials, switches skins and
// animation tables, and runs a paint-to-texture game in which up to four players paint the
// character's texture with their pointers. Script class "charactercomponent" (31 functions).
#pragma once
#include "core/math_types.h"
#include "objects/level_component.h"

class Character;
class LightState;
struct KeyNote;
struct SkelAnim;

struct CharacterComponentParams {
    u32 isActive;
    u32 createMessage;
    u32 destroyMessage;
    u32 startMessage;
    u32 stopMessage;
    u32 characterDesc;
    u32 startAnim;      // key 0xEFBDD86B: played once the character exists
    u32 scriptFunction; // key 0x7A7A8814: a script global kept when it holds a function
    s32 textureId;
};
static_assert(sizeof(CharacterComponentParams) == 36);

class CharacterComponent : public BlockComponent<CharacterComponentParams> {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("character");
    static constexpr u32 kScriptTypeId = Cinder::Crc32("charactercomponent");
    static constexpr u32 kPelvisMarker = 0x6733D711;
    static constexpr int kMaxAttach = 8;
    static constexpr int kPaintPlayers = 4;
    enum : u32 {
        F_ACTIVE = 1,
        F_STARTED = 2,
        F_SETUP = 4,
        F_UPDATED = 8,
        F_OVERRIDE = 16,
        F_NO_CULL = 32,
        F_BORROWED = 64,
    };
    enum AnimState : s8 { ANIM_IDLE = 0, ANIM_REQUEST = 1, ANIM_WAIT = 2, ANIM_TIMING = 3 };

    CharacterComponent(int name, ComponentContainer* container, const void* params);
    ~CharacterComponent() override;
    int GetType() override { return int(kTypeId); }
    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    bool IsKestrelObject() override { return true; }
    static void DestroyKestrelClass();
    void Init() override;
    void Update(float dt) override;
    int Render(int delayed) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;

    void CharacterCreate();
    void CharacterDestroy();
    bool IsCharacterReady() const;
    void TurnOn();
    void TurnOff();
    // Hidden by a scene: not drawn and its attachments stopped, while its animation goes on.
    void SetHidden(int hidden);
    bool IsHidden() const { return mbHidden != 0; }
    void PlayAnim(int anim, float blendRate, VM::VMObject* endCallback, int loops);
    void SetAnimSpeed(float speed) { mfAnimSpeed = speed; }
    void SwitchChar(int descKey);
    bool AttachObject(int markerKey, int archetypeKey, int flag, VM::VMObject* callback);
    void DettachObject(int markerKey, int archetypeKey);
    const Mtx_t* GetMarkerMtx(int markerId) const;
    bool SetBrushColor(int player, int r, int g, int b);
    bool SetBrushPattern(int player);
    bool SetBrushSize(int player, int size);
    int CountPixel(int player) const;
    void Flush();
    void SetGlow(int material, float intensity, float time);
    void Clone(CharacterComponent* other);

    // What the cutscene actors use.
    void SetOverrideMtx(const Mtx_t* m) {
        mOverrideMtx = *m;
        mnFlags |= F_OVERRIDE;
    }
    void SetNoCulling(int on) {
        if (on)
            mnFlags |= F_NO_CULL;
        else
            mnFlags &= ~u32(F_NO_CULL);
    }
    // An animation asked for by a script runs (requested, waited for or timed).
    bool IsAnimPlaying() const { return mnAnimState != ANIM_IDLE; }
    // It runs and loops for ever.
    bool IsAnimLooping() const { return IsAnimPlaying() && mnLoopLimit == 0; }
    Character* GetCharacter() const { return mpCharacter; }
    u32 GetFlags() const { return mnFlags; }
    int GetAnimState() const { return mnAnimState; }
    int GetAnimKey() const { return int(mvAnimKey); }
    int GetLoopCount() const { return mnLoopCount; }
    int GetLoopLimit() const { return mnLoopLimit; }
    int GetAttachCount() const { return mnAttached; }
    int GetBrushSize(int player) const { return unsigned(player) < kPaintPlayers ? maBrush[player].size : 0; }
    u16 GetBrushColor(int player) const { return unsigned(player) < kPaintPlayers ? maBrush[player].colour : 0; }
    const u8* GetBrushPattern(int player) const {
        return unsigned(player) < kPaintPlayers ? maBrush[player].pattern : nullptr;
    }
    float GetScale() const { return mfScale; }
    float GetAnimTimer() const { return mfAnimTimer; }
    // Marker rotation (a vehicle's wheels or the distance rolled).
    void SetMarkerRotationEnable(int on) { mbMarkerRotation = on; }
    void SetWheelRadius(float r) { mfWheelRadius = r; }
    // The move chosen for the idle state: 3 turn left, 4 turn right, 1 idle.
    int GetIdleMove() const { return mnIdleMove; }

    static void NoteTrackCB(KeyNote* note, void* component);
    static void CharacterComponentAnimCB(Character* c, void* component, const SkelAnim* anim);
    static void AttachObjectCB(void* request, ComponentContainer* container);
    static void RenderCallback(void* component);

  private:
    friend struct CharacterComponentScript;
    unsigned GlowMaterial() const;
    void DropCharacter();
    struct AttachRequest {
        CharacterComponent* owner;
        u32 archetype;
        u32 marker;
        VM::VMObject* callback;
    };
    struct Attachment {
        ComponentContainer* container;
        u32 archetype;
        u32 marker;
    };
    struct Brush {
        u16 colour = 0;
        u8 pending = 0;
        int size = 24;
        u8* pattern = nullptr;
    };

    void SetUp();
    void UpdateContainers();
    void SendToAttachments(u32 msg);
    void DetachAt(int i);
    void Paint();
    u32 MarkerId(int markerKey) const;
    void SetCallback(VM::VMObject** slot, VM::VMObject* fn);
    // A container going: every character lets go of it as an attachment.
    static void ContainerGoing(ComponentContainer* c);

    static CharacterComponent* spFirstLive;
    CharacterComponent* mpNextLive = nullptr;

    u32 mnFlags = 0;
    s8 mnVisibility = 1;
    s8 mnAnimState = ANIM_IDLE;
    u8 mnLoopCount = 0, mnLoopLimit = 0;
    u32 mvAnimKey = 0;
    u32 mvDescKey = 0;
    int mnSkin = -1;
    int mnPelvis = -1;
    Mtx_t mPelvisMtx{};
    Mtx_t mOverrideMtx{};
    f32 mfAnimTimer = 0, mfBlendRate = 5.0f, mfAnimSpeed = 1.0f, mfScale = 1.0f;
    VM::VMObject* mpEndCB = nullptr;
    VM::VMObject* mpRenderReadyCB = nullptr;
    VM::VMObject* mpPaletteReadyCB = nullptr;
    VM::VMObject* mpTextureReadyCB = nullptr;
    VM::VMObject* mpKeptFunction = nullptr;
    Character* mpCharacter = nullptr;
    LightState* mpLightState = nullptr;
    Brush maBrush[kPaintPlayers];
    u8* mpPaintWork = nullptr;
    u32 mnPaintWorkSize = 0;
    u8* mpPaintSaved = nullptr;
    u32 mnPaintSavedSize = 0;
    u32 mvPaintSavedTexture = 0; // the texture the saved copy was taken from
    u32 mvPaintTexture = 0;
    f32 mafPaintMap[4] = {1, 1, 0, 0};
    u32 maPendingBlend[3] = {};
    AttachRequest maRequests[kMaxAttach] = {};
    Attachment maAttached[kMaxAttach] = {};
    s8 mnRequests = 0, mnAttached = 0;
    u8 mnPaintMask = 1;
    s8 mnGlowMaterial = -2; // 254
    f32 mfGlowFrom = 0, mfGlowTo = 0, mfGlowElapsed = 0, mfGlowDuration = 0;
    V_t mvLastPos{};
    s32 mbMarkerRotation = 0;
    f32 mfWheelAngle = 0, mfWheelRadius = 0.5f;
    int mnIdleMove = 1;
    u8 mbHidden = 0;
    // A character taken over by "clone": the owner it came from, and the one component that
    // borrows this component's own character.
    CharacterComponent* mpLender = nullptr;
    CharacterComponent* mpBorrower = nullptr;
};
