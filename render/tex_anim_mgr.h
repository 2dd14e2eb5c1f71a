// Texture animations: a texture record whose header names further frames cycles through them. One
// helper per animated texture name advances the frames and points the texture object of the
// animated texture at the texture object of the current frame.
#pragma once
#include "host/os/types.h"

struct HashFixed;
struct TexRom;
class GLTexture;
class TexRomStr;

constexpr int kTexAnimFrames = 10; // the record's own image and up to nine frames

class TexRomAnimHelper {
  public:
    // Takes the frame textures from the stream manager when the animated texture is streamed.
    void ExecuteAnimFrameStreams();
    void Update(float dt);

    u8 mvFrame = 0;      // 0: the record's own image; k: frame k
    u8 mvFrameCount = 1; // 1 + the frames named by the record
    u8 mvReady = 0;      // the frames' textures have all arrived
    f32 mvTime = 0.0f;   // seconds spent in the current frame
    TexRom* mpTexRom = nullptr;
    TexRomStr* mapStreams[kTexAnimFrames] = {}; // slot 0 stays null
    GLTexture* mpTexture = nullptr;             // the animated texture's object, found on first use
};

class TexAnimMgr {
  public:
    static constexpr u32 kBuckets = 32;
    static constexpr u32 kCapacity = 127;

    static TexAnimMgr* mpMgr;

    static void Create();
    static void Destroy();
    // An animated record set up by the graphics layer: replaces the record of its name and makes the
    // name's helper when there is none.
    static void AddTexRom(TexRom* t);
    // The last reference to the name's texture went: forgets the record and deletes the helper.
    static void RemoveTexRom(unsigned int name);
    // Advances every helper by dt; nothing while enabled is 0.
    static void Update(float dt, int enabled);
    static void UpdateCB(HashFixed* tab, unsigned int key, void* value, void* user);

    // The name's helper, or null.
    static TexRomAnimHelper* FindHelper(unsigned int name);

    HashFixed* mpRecords = nullptr; // name -> the record last added
    HashFixed* mpHelpers = nullptr; // name -> its helper
};
