/*
 * Projects a texture from a point of the container and manages the shadow map that carries it.
 * Init fixes the aim point in the container's space and takes a map at once if the parameters ask
 * for it. Messages then take a map or begin a stop, while Update carries both points through the
 * container's matrix and hands the aim to the map. A stop switches the map off at the next Update
 * but gives it back only after a countdown, so mpMap can be held while mbActive is false.
 */
#include "render/components/texture_projection_component.h"

#include <cmath>
#include <cstring>

#include "core/components/component_container.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/vector.h"
#include "host/mtx/mtx.h"
#include "core/components/block_component.h"
#include "render/shadow_map.h"

namespace {

const ComponentStructDescEntry aTextureProjectionDesc[10] = {
    BLOCK_ROW(TextureProjectionParams, position, CFT_TRANSFORM),
    BLOCK_ROW(TextureProjectionParams, isactive, CFT_WORD),
    BLOCK_ROW(TextureProjectionParams, textureid, CFT_WORD),
    BLOCK_ROW(TextureProjectionParams, modulatecolor, CFT_COLOR3),
    BLOCK_ROW(TextureProjectionParams, fov, CFT_FLOAT),
    BLOCK_ROW(TextureProjectionParams, widthratio, CFT_FLOAT),
    BLOCK_ROW(TextureProjectionParams, heightratio, CFT_FLOAT),
    BLOCK_ROW(TextureProjectionParams, useortho, CFT_WORD),
    BLOCK_ROW(TextureProjectionParams, startmessage, CFT_WORD),
    BLOCK_ROW(TextureProjectionParams, stopmessage, CFT_WORD),
};

} // namespace

void Quaterion_From_V1_To_V2(const V_t& a, const V_t& b, Q_t& q, unsigned int normalised) {
    V_t c;
    V_Cross(&c, &a, &b);
    const float d = V_Dot(&a, &b);
    q.x = c.x, q.y = c.y, q.z = c.z;
    // The cross product carries the sine of the angle and the dot product its cosine, both scaled
    // by the two lengths; adding the product of the lengths to w halves the angle. From (0,1,0) to
    // (1,0,0), c is (0,0,-1) and w is 1, which normalises to (0,0,-0.707,0.707), a quarter turn
    // about -z.
    q.w = normalised ? 1 + d : std::sqrt(V_Dot(&a, &a) * V_Dot(&b, &b)) + d;
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // opposite vectors have no single shortest arc: a half turn about x
    if (!(len > 1e-6f)) {
        q = Q_t{1, 0, 0, 0};
        return;
    }
    q.x /= len, q.y /= len, q.z /= len, q.w /= len;
}

TextureProjectionComponent::TextureProjectionComponent(int name, ComponentContainer* container,
                                                       const void* params)
    : BlockComponent(name, container, params, aTextureProjectionDesc, 10) {}

TextureProjectionComponent::~TextureProjectionComponent() {
    DestroyMap();
}

void TextureProjectionComponent::Init() {
    mbActive = mbStopping = false;
    mnCountdown = 0;
    if (mParams.isactive) CreateMap();
    Mtx_t m;
    Mtx_QV(&m, &mParams.rotation, &mParams.position);
    V_t y{{m.m[1][0], m.m[1][1], m.m[1][2]}};
    V_Norm(&y);
    mvTarget = V_t{{mParams.position.x - 3 * y.x, mParams.position.y - 3 * y.y, mParams.position.z - 3 * y.z}};
}

void TextureProjectionComponent::CreateMap() {
    // A map still held from a stop that is counting down is used again. When none can be had,
    // mbActive stays false until another call succeeds.
    if (!mpMap) mpMap = ShadowMap_New(SHADOWMAP_PROJECTED);
    if (!mpMap) return; // every map in use
    ShadowMap_SetTexture(mpMap, mParams.textureid);
    ShadowMap_SetColor(mpMap, mParams.modulatecolor[0], mParams.modulatecolor[1], mParams.modulatecolor[2]);
    mbActive = true;
}

void TextureProjectionComponent::DestroyMap() {
    if (mpMap) ShadowMap_Delete(mpMap);
    mpMap = nullptr;
    mbActive = false;
}

void TextureProjectionComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    if (key == mParams.startmessage) {
        CreateMap();
        // a start honoured while stopping would otherwise be undone when the countdown ends
        mbStopping = false;
    } else if (key == mParams.stopmessage) {
        // Update gives the map back when the count falls below 0, so 10 means the 11th update
        // after the stop. A repeated stop starts the count again.
        mnCountdown = kStopUpdates;
        mbActive = false;
        mbStopping = true;
    }
}

void TextureProjectionComponent::Update(float) {
    if (!mpContainer) return;
    mpContainer->UpdateCompMtx();
    if (mbActive && mpMap) {
        const Mtx_t& w = *mpContainer->GetCompMtx();
        V_t eye, target;
        Mtx_MulV(&w, &mParams.position, &eye);
        Mtx_MulV(&w, &mvTarget, &target);
        V_t d;
        V_SubV(&d, &target, &eye);
        V_Norm(&d);
        V_t r{{0, 0, 1}};
        // r is the direction the roll is measured from: z turned by the arc that takes +y to d.
        // Toward straight down that arc nears a half turn and its axis becomes ill-defined, so
        // plain z is kept from -0.75 down.
        if (d.y > -0.75f) {
            Q_t q;
            Quaterion_From_V1_To_V2(V_t{{0, 1, 0}}, d, q, 1);
            V_t z{{0, 0, 1}};
            Q_RotateV(&q, &z, &r);
            V_Norm(&r);
        }
        V_t a{{w.m[2][0], w.m[2][1], w.m[2][2]}};
        const float la = std::sqrt(V_Dot(&a, &a)), lr = std::sqrt(V_Dot(&r, &r));
        // Rounding can push the quotient slightly past 1, where acos returns NaN, hence the clamp.
        // An axis of zero length gives a roll of 0.
        float roll = la > 0 && lr > 0 ? std::acos(std::fmax(-1.0f, std::fmin(1.0f, V_Dot(&a, &r) / (lr * la)))) : 0;
        if (a.x < 0) roll = 3.141592f - roll;
        mfRoll = roll;
        const float aspect = mParams.heightratio != 0 ? mParams.widthratio / mParams.heightratio : 1.0f;
        ShadowMap_SetLight(mpMap, &eye, &target, roll, 1, mParams.fov * 0.01745329f, 0, aspect);
        if (mParams.useortho) {
            Mtx tp;
            C_MTXLightOrtho(tp, -mParams.heightratio, mParams.heightratio, -mParams.widthratio, mParams.widthratio,
                            0.5f, -0.5f, 0.5f, 0.5f);
            ShadowMap_SetTexProjection(mpMap, tp);
        }
        ShadowMap_SetActive(mpMap, 1);
    } else if (mpMap) {
        ShadowMap_SetActive(mpMap, 0);
    }
    if (mbStopping && --mnCountdown < 0) {
        DestroyMap();
        mbStopping = false;
    }
}

namespace {
BlockFactory<TextureProjectionComponent> gTextureProjectionCompFact(TextureProjectionComponent::kTypeId,
                                                                    int(sizeof(TextureProjectionParams)),
                                                                    aTextureProjectionDesc, 10);
} // namespace

void TextureProjectionComponentFactoryForceLink() {}
