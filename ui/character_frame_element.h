// The overlay element that shows a 3D character in a framed window: a background picture, the
// character in its own viewport with its own perspective camera and one fixed light, turning by a
// rate or under the stick, playing animations, zooming smoothly, and a border of two mirrored
// textures. The character is made from a character descriptor, or is a person of the world taken
// out of it while the frame shows it.
#pragma once
#include "core/crc32.h"
#include "core/math_types.h"
#include "core/script/kept_class_table.h"
#include "ui/overlay_element.h"

class Character;
class PersonSim;
struct CharacterDesc;
struct SkelAnim;

// What a frame shows and animates.
class FramePreview {
  public:
    virtual void Update(float dt) = 0;
    virtual void Render() = 0;
    virtual void PlayAnim(int anim, int count) = 0;
    virtual ~FramePreview() = default;
};

// A stand-alone character made from a descriptor: the animation asked for plays (looping, or a
// number of times), then the idle move 1.
class CharacterPreview : public FramePreview {
  public:
    CharacterPreview(const CharacterDesc* desc, const Mtx_t* model);
    ~CharacterPreview() override;
    void Update(float dt) override;
    void Render() override;
    void PlayAnim(int anim, int count) override;

    Character* mpCharacter = nullptr;
    const Mtx_t* mpModel;
    int mnAnim = 0;
    float mfTimeLeft = 0;
    int mnPlaysLeft = 0;
    int mbLoop = 0;

  private:
    void Play();
    static void AnimCB(Character* c, void* user, const SkelAnim* anim);
};

// A person of the world: out of the physics world and riding the frame's model matrix while shown,
// back where it stood, facing as it did, when the frame goes. The person is found through its script
// table and its life each time: a person that ended meanwhile (or lives again as another) is left
// alone, and so is one whose character is not there.
class PersonPreview : public FramePreview {
  public:
    PersonPreview(PersonSim* person, const Mtx_t* model);
    ~PersonPreview() override;
    void Update(float dt) override;
    void Render() override;
    void PlayAnim(int anim, int count) override;
    // The person shown, or null once it has ended.
    PersonSim* Person() const;

    V_t mSavedPos{};
    float mfSavedAngle = 0;

  private:
    PersonSim* Shown() const; // the person with its character there
    VM::VMObject* mpTable = nullptr; // the person's script table, held while shown
    u32 mnLife = 0;
};

class CharacterFrameElement : public OverlayElement {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("characterframeelement");
    static constexpr float kQuarterPi = 0.7853981633974483f;

    // Positions and sizes are fractions of the screen: the element at (x, y) with the size (e, f)
    // of its border; the background window at (x + h, y + i) with the size (j, k).
    CharacterFrameElement(int lowerBorder, int upperBorder, float x, float y, float e, float f, int background,
                          float h, float i, float j, float k, int descriptorKey, int layer);
    // The same frame showing a person of the world.
    CharacterFrameElement(int lowerBorder, int upperBorder, float x, float y, float e, float f, int background,
                          float h, float i, float j, float k, PersonSim* person, int layer);
    ~CharacterFrameElement() override;

    bool IsKestrelType(int typeId) const override;
    VM::VMObject* GetKestrelClass() override;
    void RenderElement() override;
    void Update(Input* input, float dt, int paused) override;
    static void DestroyKestrelClass();

    // The world's animation data is about to go (its managers are torn down): every frame's character
    // made from a descriptor goes with it, the frames showing their background and border only.
    static void ReleaseWorldCharacters();

    void SetZoom(const V_t& target, float factor, float seconds);
    // A perspective projection: cot(half angle) / aspect, cot(half angle), the depth terms.
    static void SetPerspFOV(Mtx_t* m, float halfAngle, float aspect, float nearZ, float farZ);

    Mtx_t mProjection;
    V_t mHome = {0, 0, 0};
    int mBackground = 0, mLowerBorder = 0, mUpperBorder = 0;
    float mafWindow[4] = {};
    float mafViewport[4] = {};
    FramePreview* mpPreview = nullptr;
    float mfRotationRate = 0, mfUserRotation = 0, mfRotation = 0;
    int mbUserRotation = 0;
    Mtx_t mModel;
    int mbZooming = 0;
    float mfZoomDuration = 0.01f, mfZoomTime = 0;
    float mfZoomFactor = 1.0f, mfPrevZoomFactor = 1.0f;
    V_t mTarget = {0, -0.8f, -1.2f};
    V_t mStart = {0, -0.6f, -1.0f};
    V_t mPosition = {0, -0.6f, -1.0f};
    float mfAspect = 0.6f;
    float mafLightPos[4] = {0, 0, 20, 0};
    float mafLightColour[4] = {1, 1, 1, 1};
    float mfBorderW = 0, mfBorderH = 0; // e and f

  private:
    // The frame and its fields, without a preview yet.
    CharacterFrameElement(int lowerBorder, int upperBorder, float x, float y, float e, float f, int background,
                          float h, float i, float j, float k, int layer);
    static KeptClassTable spClass;
};

// Registers the overlay's "addcharacterframe" once (deferred until the overlay exists).
class CharFrameReg {
  public:
    static CharFrameReg* Instance();
    static void DAddCharacterFrame(int nargs, int result);
};
