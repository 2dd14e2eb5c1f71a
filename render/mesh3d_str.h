// Streamed meshes (data type 1): a mesh record that draws its mesh data. Resolved when its own
// fix-ups are done and its mesh data is taken; ready (drawn, culled) only when the mesh data is
// ready. The entry point of the mesh components and the city into rendering.
#pragma once
#include "core/stream/stream_data_entry.h"

class GLTexture;
struct Frustum6;
struct Mesh3d_Wii;
struct Mtx_t;
class ShadowMapList;
class Mesh3dDataStr;
class TexRomStr;

class Mesh3dStr : public StreamDataEntry {
  public:
    Mesh3dStr(u32 key, int prestream, int priority)
        : StreamDataEntry(key, STREAM_TYPE_MESH, prestream, 0, priority) {}
    ~Mesh3dStr() override;

    // The live entry of the key with one more reference (or the prestream hold), or a new one; null
    // when the mesh is found nowhere or no record is free. A database-owned mesh is resolved and
    // ready at once.
    static Mesh3dStr* Create(u32 key, int prestream, int priority);

    void Resolve(int reread) override;
    void OnSuspend() override;
    void OnResume() override;
    // Its record is about to be lent out: keeps what its users set on it.
    void OnFlushData() override;

    Mesh3d_Wii* Mesh() const { return static_cast<Mesh3d_Wii*>(mpData); }
    Mesh3dDataStr* MeshDataStr() const { return mpMeshData; }
    bool isTranslucent() const;

    // 0 when not ready or outside the current camera's frustum, 1 inside, 2 crossing. The bounding
    // sphere's radius is scaled by the longest axis row of mtx.
    int Cull(const Mtx_t* mtx) const;
    // The same against a six-plane frustum, with the radius as stored.
    int CullAgainstFrustum6(const Mtx_t* mtx, const Frustum6* frustum) const;
    // Queues the mesh in a render bin (bin 3 becomes 9 for a translucent mesh).
    void RenderDelayed(const Mtx_t* mtx, unsigned int bin, unsigned int subFlags) const;
    // Draws at once, under mtx when given.
    void RenderNow(const Mtx_t* mtx) const;
    // On a ready mesh, the texture on the first map of material `stage` (-1: of every material) in
    // place of the one it shows: 1 when applied; 0 while the texture is not resolved (the fallback is
    // shown meanwhile when given) or the mesh is not ready. With no replacement every material shows
    // the mesh's own texture again.
    int ForceResolveTextures(TexRomStr* replacement, TexRomStr* fallback, int stage);

    static void MeshDataResolveCallBack(StreamDataEntry* meshData, void* mesh);
    // Resolve callbacks of the mesh components: the mesh record receives no shadows / casts none.
    static void MeshDoNotReceiveShadowsCallback(StreamDataEntry* entry, void* mesh);
    static void MeshDoNotCastShadowsCallback(StreamDataEntry* entry, void* mesh);

  private:
    bool TakesExtLights() const;
    // Takes the mesh data of the record and links it, or waits for it.
    void TakeMeshData();
    // Links the ready mesh data into the record: ready.
    void LinkMeshData(bool check);
    void ReleaseMeshData();
    u32 Id() const;
    // The ready record listed with the controllers of its external lights, or taken out of them.
    void JoinLights();
    void LeaveLights();
    // A data set's mesh: the textures its materials show, kept before the first forced texture,
    // and shown again (and let go).
    void KeepOwnTextures();
    void ShowOwnTextures();

    Mesh3dDataStr* mpMeshData = nullptr;
    u32 mvMeshDataKey = 0;
    bool mbLit = false; // listed with its lights' controllers
    u32 mvNumOwnTextures = 0;
    GLTexture** mpOwnTextures = nullptr;
    // What users set on the record, kept while its memory is lent and its bytes are read again.
    ShadowMapList* mpKeptShadows = nullptr;
    u16 mvKeptMarks = 0;
    u8 mvFlushed = 0;
};
