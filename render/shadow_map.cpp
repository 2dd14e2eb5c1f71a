/*
 * Keeps the light views behind shadows and projected textures. A map is created into the manager's
 * array, then ShadowMap_SetLight turns a light and a target into the matrices, depth range and
 * culling frustum that the getters hand out. A depth map's caster is drawn between the pre-render
 * and post-render calls, which push and pop two GL matrix stacks. Mesh lists hold plain pointers
 * to maps and hang from one global head, so that deleting a map can reach them.
 */
#include "render/shadow_map.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/matrix.h"
#include "core/vector.h"
#include "host/mtx/mtx.h"
#include "render/cam.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_object_tev.h"
#include "render/gl/gl_shadow_map.h"
#include "render/gl/gl_texture.h"

class alignas(16) ShadowMap {
  public:
    s16 type = 0;
    Mtx_t view{};
    Mtx_t projection{};
    Mtx_t texMtx{};
    Frustum6 frustum{};
    u32 texture = 0;
    int active = 0;
    float size = 0;
    // The matrix ShadowMap_CreatePreRender loads; ShadowMap_SetLight fills it with a plain copy of
    // projection, with no transposing.
    Mtx_t projectionT{};
    u8 color[3] = {255, 255, 255};
    // the texture projection of the aim (hardware layout) and the aim's range
    Mtx_t texProjection{};
    float fovDeg = 0, znear = 0, zfar = 0;
    V_t cullEye{};
    bool clearBeyondImage = false; // of the texture as it was at the last aim
};

namespace {
constexpr float kRadToDeg = 57.2957763671875f;
constexpr float kDegToRad = 3.14159265358979f / 180.0f;

ShadowMap* gMaps[kShadowMapsMax];
int gNumMaps;
ShadowMapList* gFirstList; // every mesh's list, newest first
const unsigned int kShadowColor[4] = {0, 0, 0, 96};

// Turns the hardware layout into the row-vector one; out must not be in, as entries are written
// while others are still to be read.
void Transpose(const Mtx_t& in, Mtx_t* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = in.m[c][r];
}

// Row-vector product a x b.
void Mul(const Mtx_t& a, const Mtx_t& b, Mtx_t* out) {
    // Summing into a local lets out be a or b.
    Mtx_t t{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                t.m[r][c] += a.m[r][k] * b.m[k][c];
    *out = t;
}
} // namespace

// ---- maps -----------------------------------------------------------------------------------------

ShadowMap* ShadowMap_New(int type) {
    if (gNumMaps >= kShadowMapsMax) return nullptr;
    auto* m = new (std::nothrow) ShadowMap;
    if (!m) return nullptr;
    m->type = s16(type);
    PSMTX44Identity(&m->view);
    PSMTX44Identity(&m->projection);
    PSMTX44Identity(&m->texMtx);
    PSMTX44Identity(&m->projectionT);
    PSMTX44Identity(&m->texProjection);
    const V_t origin{};
    // A light at the origin takes the early exit of ShadowMap_SetLight, so the map starts
    // inactive, with identity matrices and a zero size, range and frustum.
    ShadowMap_SetLight(m, &origin, &origin, 0, 1, 0, 0, 1);
    unsigned long name = 0;
    glGenTextures(1, &name);
    m->texture = u32(name);
    glBindTexture(8, name);
    glTexParameteri(8, GL_TEXTURE_MIN_FILTER, GX_NEAR);
    glTexParameteri(8, GL_TEXTURE_MAG_FILTER, GX_NEAR);
    glTexParameteri(8, GL_TEXTURE_WRAP_S, GX_CLAMP);
    glTexParameteri(8, GL_TEXTURE_WRAP_T, GX_CLAMP);
    gMaps[gNumMaps++] = m;
    return m;
}

void ShadowMap_Delete(ShadowMap* map) {
    if (!map) return;
    for (int i = 0; i < gNumMaps; ++i)
        if (gMaps[i] == map) {
            // Closes the gap and keeps the order: with 5 maps, deleting index 1 moves 3 pointers
            // down, so the indexes of later maps drop by one.
            std::memmove(&gMaps[i], &gMaps[i + 1], sizeof(gMaps[0]) * size_t(gNumMaps - i - 1));
            --gNumMaps;
            break;
        }
    // Lists hold plain pointers, so the map must leave them before it is freed.
    for (ShadowMapList* l = gFirstList; l; l = l->mpNextList)
        l->Remove(map);
    if (map->type == SHADOWMAP_DEPTH && map->texture) {
        unsigned long name = map->texture;
        glDeleteTextures(1, &name);
    }
    delete map;
}

void ShadowMap_SetLight(ShadowMap* map, const V_t* light, const V_t* target, float size, int on, float fov,
                        int, float aspect) {
    if (!map || !light || !target) return;
    // An inactive aim leaves the previous matrices, range, size and frustum in place, so the
    // active flag has to be looked at first.
    if ((light->x == 0 && light->y == 0 && light->z == 0) || !on) {
        map->active = 0;
        return;
    }
    V_t d;
    V_SubV(&d, target, light);
    const float L = std::sqrt(V_Dot(&d, &d));
    // L must exceed r for the arcsine below to stay under a right angle; the negated test also
    // catches a NaN distance. With size 12 and L = 8, r is 10 and the map goes inactive.
    const float r = std::fmin(size, 10.0f);
    // A light within the caster's radius has no view that holds it: no shadow.
    if (map->type == SHADOWMAP_DEPTH && !(L > r)) {
        map->active = 0;
        return;
    }
    map->active = 1;
    map->size = size;
    map->clearBeyondImage =
        map->type == SHADOWMAP_PROJECTED && wiiglProjectedTextureClearBeyondImage(map->texture);
    float fovRad, znear, zfar;
    if (map->type == SHADOWMAP_DEPTH) {
        // The cone that just touches a sphere of radius r: r = 5 at L = 10 gives asin(0.5), 30
        // degrees, doubled to 60.
        fovRad = 2.0f * std::asin(r / L);
        znear = 0.9f;
        zfar = 2.0f * L;
    } else {
        fovRad = fov;
        znear = 0.1f;
        zfar = 3.0f * L + 25.0f;
    }
    const float fovDeg = Cam_SaneFov(fovRad * kRadToDeg);
    map->fovDeg = fovDeg, map->znear = znear, map->zfar = zfar;

    Cam cam;
    Cam_Init(&cam, target->x, target->y, target->z);
    cam.mode = 5; // plain look-at
    cam.eye = *light;
    cam.target = *target;
    cam.znear = znear;
    cam.zfar = zfar;
    cam.fov = fovDeg;
    cam.aspect = Cam_SaneAspect(aspect);
    cam.roll = map->type == SHADOWMAP_PROJECTED ? size : 0.0f;
    Mtx_t camMtx;
    Cam_Mtx(&cam, &camMtx);
    Mtx_FastInverse(&map->view, &camMtx);
    Cam_Perspective(&cam, &map->projection);

    // The texture projection: view space to texture coordinates (s right, t down, divided by q).
    Mtx tp;
    // Scale 0.5 and offset 0.5 bring the image's -1..1 to 0..1; the negative t scale makes the top
    // edge, y = 1, land on t = 0.
    C_MTXLightPerspective(tp, fovDeg, cam.aspect, 0.5f, -0.5f, 0.5f, 0.5f);
    // An Mtx has three rows, so the identity supplies the fourth, 0 0 0 1, which the copy does not
    // reach.
    PSMTX44Identity(&map->texProjection);
    std::memcpy(map->texProjection.m, tp, sizeof tp);
    Mtx_t tpRows;
    Transpose(map->texProjection, &tpRows);
    tpRows.m[0][3] = tpRows.m[1][3] = tpRows.m[2][3] = 0, tpRows.m[3][3] = 1;
    // Row vectors apply the left factor first: world to light, then light to texture.
    Mul(map->view, tpRows, &map->texMtx);
    map->projectionT = map->projection;

    // The depth shadow's range and light projection for the receivers. Only a depth shadow sets them:
    // a projected texture aimed later in the frame would leave its own range there for the shadow's
    // receivers to compare their depths in.
    if (map->type == SHADOWMAP_DEPTH) {
        _glShadowMap_InitDepthMatrix(znear, zfar);
        std::memcpy(__gl.lightProjection, tp, sizeof tp);
    }

    // Culling: the camera above the target, looking down at it.
    const float h = map->type == SHADOWMAP_DEPTH ? 3.0f : zfar - znear - 5.0f;
    // The eye alone moves; target, angle, roll and far plane stay those of the light's camera. A
    // projected texture with L = 5 has zfar 40, so its eye is 40 - 0.1 - 5 = 34.9 above the
    // target.
    cam.eye = {{target->x, target->y + h, target->z}};
    map->cullEye = cam.eye;
    Mtx_t cullMtx;
    Cam_Mtx(&cam, &cullMtx);
    // Past 90 degrees the tangent folds back and turns negative, and a frustum of mixed signs meets
    // nothing: a wider angle keeps the widest frustum.
    auto halfExtent = [zfar](float deg) { return zfar * std::tan(std::fmin(deg, 89.0f) * kDegToRad); };
    // 1.25 times the full angle serves as the half angle, a wide margin. At aspect 1, 60 degrees
    // gives tan 75, about 3.73 times zfar, while 80 gives 100 and is held at 89.
    const float halfW = halfExtent(1.25f * fovDeg * cam.aspect);
    const float halfH = halfExtent(1.25f * fovDeg);
    Frustum6_Init(&map->frustum, &cullMtx, 0.0f, zfar, halfW, halfH);
}

// Must be paired with ShadowMap_CreatePostRender, which pops what is pushed here.
void ShadowMap_CreatePreRender(ShadowMap* map) {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixf(&map->projectionT.m[0][0]);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(&map->view.m[0][0]);
    glSetShadowMapRenderEXT(GL_SHADOWMAP_BEGIN, nullptr);
}

void ShadowMap_CreatePostRender(ShadowMap* map) {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glSetShadowMapRenderEXT(GL_SHADOWMAP_END, nullptr);
    // The receivers read the part of the target the caster was copied from.
    if (map && map->type == SHADOWMAP_DEPTH) {
        Mtx aim;
        std::memcpy(aim, map->texProjection.m, sizeof aim);
        wiiglShadowMap_FitProjection(aim);
    }
}

// Builds on the view of the last aim, so it belongs after ShadowMap_SetLight, which overwrites
// both matrices set here.
void ShadowMap_SetTexProjection(ShadowMap* map, const Mtx tp) {
    if (!map) return;
    PSMTX44Identity(&map->texProjection);
    std::memcpy(map->texProjection.m, tp, sizeof(Mtx));
    Mtx_t tpRows;
    Transpose(map->texProjection, &tpRows);
    tpRows.m[0][3] = tpRows.m[1][3] = tpRows.m[2][3] = 0, tpRows.m[3][3] = 1;
    Mul(map->view, tpRows, &map->texMtx);
}

void ShadowMap_SetActive(ShadowMap* map, int on) {
    if (map) map->active = on ? 1 : 0;
}

void ShadowMap_SetColor(ShadowMap* map, float r, float g, float b) {
    // Clamps first, then truncates: 0.5 gives 127, and 1 or more gives 255.
    auto byte = [](float v) { return u8(v <= 0 ? 0 : v >= 1 ? 255 : int(v * 255.0f)); };
    map->color[0] = byte(r), map->color[1] = byte(g), map->color[2] = byte(b);
}

// Set the texture before aiming: clearBeyondImage is worked out in ShadowMap_SetLight and does not
// follow a later change here.
void ShadowMap_SetTexture(ShadowMap* map, u32 texture) {
    map->texture = texture;
}

s16 ShadowMap_GetType(const ShadowMap* map) {
    return map->type;
}
const Mtx_t* ShadowMap_GetMtx(const ShadowMap* map) {
    return &map->view;
}
const Mtx_t* ShadowMap_GetProjectionMtx(const ShadowMap* map) {
    return &map->projection;
}
const Mtx_t* ShadowMap_GetTextureMtx(const ShadowMap* map) {
    return &map->texMtx;
}
const Mtx_t* ShadowMap_GetTexProjection(const ShadowMap* map) {
    return &map->texProjection;
}
const Frustum6* ShadowMap_GetFrustum6(const ShadowMap* map) {
    return &map->frustum;
}
bool ShadowMap_ClearBeyondImage(const ShadowMap* map) {
    return map->clearBeyondImage;
}
u32 ShadowMap_GetTexture(const ShadowMap* map) {
    return map->texture;
}
int ShadowMap_IsRendered(const ShadowMap* map) {
    return map->active;
}
float ShadowMap_GetSize(const ShadowMap* map) {
    return map->size;
}
void ShadowMap_GetRange(const ShadowMap* map, float* fovDeg, float* znear, float* zfar) {
    *fovDeg = map->fovDeg, *znear = map->znear, *zfar = map->zfar;
}
V_t ShadowMap_GetCullEye(const ShadowMap* map) {
    return map->cullEye;
}

int ShadowMapMgr_areMapsRendered = 0;

int ShadowMapMgr_GetNumMaps() {
    return gNumMaps;
}

int ShadowMapMgr_GetNumLists() {
    int n = 0;
    for (const ShadowMapList* l = gFirstList; l; l = l->mpNextList)
        ++n;
    return n;
}

// An index holds until a map is deleted, as ShadowMap_Delete shifts the later ones down; one out
// of range answers null.
ShadowMap* ShadowMapMgr_GetMap(int i) {
    return i >= 0 && i < gNumMaps ? gMaps[i] : nullptr;
}

void ShadowMapMgr_GetShadowColor(unsigned int& r, unsigned int& g, unsigned int& b, unsigned int& a) {
    r = kShadowColor[0], g = kShadowColor[1], b = kShadowColor[2], a = kShadowColor[3];
}

// ---- lists ----------------------------------------------------------------------------------------

void ShadowNodeListWii::Apply_TextureAndLightMatrix() {
    int i = 0;
    // Nodes past mCount are kept spares that may still point at maps deleted since, so the walk
    // stops at the count.
    for (Node* n = mpFirst; n && i < mCount; n = n->next, ++i) {
        const ShadowMap* m = n->map;
        SetupProjectedTextureMatrices(&m->view, &m->texProjection, i);
        SetupProjectedTexture(m->texture, i);
        SetupProjectedTextureColor(m->color[0], m->color[1], m->color[2], i);
    }
}

ShadowMapList::ShadowMapList() {
    mpNextList = gFirstList;
    if (gFirstList) gFirstList->mpPrevList = this;
    gFirstList = this;
}

// A null mpPrevList means this list is the head, so the global pointer moves on instead.
ShadowMapList::~ShadowMapList() {
    if (mpPrevList)
        mpPrevList->mpNextList = mpNextList;
    else
        gFirstList = mpNextList;
    if (mpNextList) mpNextList->mpPrevList = mpPrevList;
}

void ShadowMapList::Remove(const ShadowMap* map) {
    mShadows.Remove(map);
    mProjTextures.Remove(map);
}

void ShadowMapList::Clear() {
    mShadows.Clear();
    mProjTextures.Clear();
}

int ShadowMapList::AddShadow(ShadowMap* map) {
    return mShadows.AddNode(map);
}

int ShadowMapList::AddProjTexture(ShadowMap* map) {
    return mProjTextures.AddNode(map);
}

void ShadowMapList::Apply_TextureAndLightMatrix() {
    mShadows.Apply_TextureAndLightMatrix();
    mProjTextures.Apply_TextureAndLightMatrix();
}
