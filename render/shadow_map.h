// Shadow maps: a light's point of view on the world (view, projection, texture matrix, culling
// frustum, texture). A depth shadow (type 0) is aimed from a light at its caster, which is drawn
// into the graphics layer's shadow target between CreatePreRender and CreatePostRender; the meshes
// inside its frustum darken where they lie beyond the caster. A projected texture (type 3) projects
// its owner's texture onto the meshes inside its frustum. The manager keeps every map in one array
// (at most 30); each mesh record carries a ShadowMapList of the maps that fall on it this frame.
#pragma once
#include "core/geometry.h"
#include "core/math_types.h"
#include "host/mtx/mtx.h"
#include "host/os/types.h"

class ShadowMap;

// A list of maps whose nodes are kept across Clear, so that refilling it allocates only when it
// grows past what it ever held.
class ShadowNodeList {
  public:
    struct Node {
        ShadowMap* map;
        Node* next;
    };
    ShadowNodeList() = default;
    ShadowNodeList(const ShadowNodeList&) = delete;
    ShadowNodeList& operator=(const ShadowNodeList&) = delete;
    virtual void Apply_TextureAndLightMatrix() {}
    virtual ~ShadowNodeList();

    // Answers the index the map was added at.
    int AddNode(ShadowMap* map);
    int Count() const { return mCount; }
    void Clear() { mCount = 0; }
    // Takes every use of the map out, keeping the others in order.
    void Remove(const ShadowMap* map);
    ShadowMap* At(int i) const;
    // Nodes allocated so far (used or kept).
    int Nodes() const;

  protected:
    Node* mpFirst = nullptr;
    int mCount = 0;
};

// Sets each used node up as projected texture i: its matrices, texture and colour.
class ShadowNodeListWii : public ShadowNodeList {
  public:
    void Apply_TextureAndLightMatrix() override;
};

// Every list is known to the manager, so that a map deleted is taken out of the lists still
// holding it (a list is refilled only when its mesh component renders; other drawers of the
// record read it as it stands).
class ShadowMapList {
  public:
    ShadowMapList();
    ~ShadowMapList();
    ShadowMapList(const ShadowMapList&) = delete;
    ShadowMapList& operator=(const ShadowMapList&) = delete;

    void Clear();                       // both counts to 0; the nodes are kept
    int AddShadow(ShadowMap* map);      // answers the index it was added at
    int AddProjTexture(ShadowMap* map); // answers the index it was added at
    int GetShadowCount() const { return mShadows.Count(); }
    int GetProjTextureCount() const { return mProjTextures.Count(); }
    const ShadowNodeList& Shadows() const { return mShadows; }
    const ShadowNodeList& ProjTextures() const { return mProjTextures; }
    // The shadow list, then the projected textures, each numbering from 0.
    void Apply_TextureAndLightMatrix();
    // Takes the map out of both lists.
    void Remove(const ShadowMap* map);

  private:
    ShadowNodeListWii mShadows;
    ShadowNodeListWii mProjTextures;
    ShadowMapList* mpPrevList = nullptr;
    ShadowMapList* mpNextList = nullptr;
    friend void ShadowMap_Delete(ShadowMap* map);
    friend int ShadowMapMgr_GetNumLists();
};

enum : s16 { SHADOWMAP_DEPTH = 0, SHADOWMAP_PROJECTED = 3 };
constexpr int kShadowMapsMax = 30;

// An inactive map of type 0 or 3 with a texture name of its own (near filtering, clamped); null
// when 30 maps exist or memory is short.
ShadowMap* ShadowMap_New(int type);
// Removes the map from the array and from every mesh's list; a depth shadow deletes its texture, a
// projected texture leaves the texture to its owner.
void ShadowMap_Delete(ShadowMap* map);
// Aims the map from light at target. A light at the exact origin, on = 0, or (for a depth shadow) a
// light within the caster's radius only makes the map inactive. size: the caster radius of a depth
// shadow (at most 10), the roll of a projected texture; fov: a projected texture's field of view in
// radians; aspect: width over height.
void ShadowMap_SetLight(ShadowMap* map, const V_t* light, const V_t* target, float size, int on, float fov,
                        int, float aspect);
// Loads the map's projection and view and opens a shadow-map render; the caster is drawn next.
void ShadowMap_CreatePreRender(ShadowMap* map);
// Restores both matrices and closes the render, which copies the depth into the shadow target.
void ShadowMap_CreatePostRender(ShadowMap* map);
void ShadowMap_SetColor(ShadowMap* map, float r, float g, float b);
// Replaces the texture projection of the last aim (an orthographic one, say); the culling frustum stays.
void ShadowMap_SetTexProjection(ShadowMap* map, const Mtx tp);
void ShadowMap_SetActive(ShadowMap* map, int on);
// A projected texture's texture (the owner's name; a depth shadow keeps its own).
void ShadowMap_SetTexture(ShadowMap* map, u32 texture);

s16 ShadowMap_GetType(const ShadowMap* map);
const Mtx_t* ShadowMap_GetMtx(const ShadowMap* map);           // world to light
const Mtx_t* ShadowMap_GetProjectionMtx(const ShadowMap* map); // the light's perspective, hardware layout
// World to the light's texture coordinates (row-vector), and the texture projection alone
// (hardware layout) that the projected-texture set-up reads.
const Mtx_t* ShadowMap_GetTextureMtx(const ShadowMap* map);
const Mtx_t* ShadowMap_GetTexProjection(const ShadowMap* map);
const Frustum6* ShadowMap_GetFrustum6(const ShadowMap* map);
u32 ShadowMap_GetTexture(const ShadowMap* map);
// A projected texture whose image, as it was at the last aim, samples alpha 0 beyond its edges:
// there its stage leaves the colour as it is.
bool ShadowMap_ClearBeyondImage(const ShadowMap* map);
int ShadowMap_IsRendered(const ShadowMap* map); // the active flag
float ShadowMap_GetSize(const ShadowMap* map);
// Field of view (degrees), near and far of the last valid aim.
void ShadowMap_GetRange(const ShadowMap* map, float* fovDeg, float* znear, float* zfar);
// The eye of the culling camera.
V_t ShadowMap_GetCullEye(const ShadowMap* map);

int ShadowMapMgr_GetNumMaps();
// Set once a caster has drawn itself into its map this frame; whoever uses the maps clears it.
extern int ShadowMapMgr_areMapsRendered;
ShadowMap* ShadowMapMgr_GetMap(int i);
// The mesh records' lists that exist.
int ShadowMapMgr_GetNumLists();
void ShadowMapMgr_GetShadowColor(unsigned int& r, unsigned int& g, unsigned int& b, unsigned int& a);
