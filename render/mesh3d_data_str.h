// Streamed mesh data (data type 2): the vertex arrays and materials a mesh draws with. Resolved when
// its own fix-ups are done and its textures are taken; ready when every texture is ready and bound
// to the texture stages of its materials.
#pragma once
#include "core/stream/stream_data_entry.h"

struct Mesh3dData_Wii;
class TexRomStr;

class Mesh3dDataStr : public StreamDataEntry {
  public:
    static constexpr int kMaxTextures = 16;

    Mesh3dDataStr(u32 key, int prestream, int priority)
        : StreamDataEntry(key, STREAM_TYPE_MESHDATA, prestream, 0, priority) {}
    ~Mesh3dDataStr() override;

    // The live entry of the key with one more reference (or the prestream hold), or a new one; null
    // when it is found nowhere or no record is free.
    static Mesh3dDataStr* Create(u32 key, int prestream, int priority);

    void Resolve(int reread) override;
    void OnSuspend() override;
    void OnResume() override;

    // Runs cb(entry, user) once the mesh data is ready: at once (0 returned) when it is, else when
    // it becomes ready (1; 0 when no callback node is free). Removed with DeleteResolveCallback(id).
    int AddReadyCallback(StreamResolveCB cb, void* user, u32 id);

    // Binds the texture stages again: with no replacement from the slots whose texture is resolved
    // (1); with a resolved replacement, its texture on the stage (1); otherwise the fallback's
    // texture on the stage when one is given (0: try again later).
    int ForceResolveTextures(TexRomStr* replacement, TexRomStr* fallback, int stage);
    // Whether a slot names the texture.
    bool NamesTexture(u32 key) const;
    int IsUseSecondData() const { return 0; }

    Mesh3dData_Wii* MeshData() const { return static_cast<Mesh3dData_Wii*>(mpData); }
    int NumTextures() const { return mvNumTextures; }
    // The texture the slot holds a reference on, or null.
    TexRomStr* Texture(int i) const;

    // A texture of the mesh data arrived: binds every stage once all its textures are ready.
    static void TextureResolveCallBack(StreamDataEntry* texture, void* meshData);

  private:
    void FixData();
    // Takes the slots' textures; registers the callback on those not ready. Returns how many wait.
    int TakeTextures();
    // Binds the stages when every slot's texture is ready: 1, else 0 (nothing bound).
    int BindStages();
    // Turns every bound stage back into its texture key.
    void UnbindStages();
    void ReleaseTextures();
    u32 Id() const;

    bool TexturesReady() const;

    s32 mvNumTextures = 0;
    u16 mvHeld = 0; // bit i: the slot holds a reference on its texture (the stream manager's entry)
    u8 mvBound = 0; // the stages hold texture objects, not keys
    u32 mavNames[kMaxTextures] = {};
    u16 mavStages[kMaxTextures] = {}; // the stage each slot's texture is named by
};
