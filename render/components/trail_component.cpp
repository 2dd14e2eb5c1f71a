/*
 * Records a moving container's path in a ring of samples and draws it as a textured strip. Init
 * checks the parameters, derives the steps per vertex pair and allocates both buffers; a failure
 * there sets mbInert, which Update, BuildRibbon and Render test first. Update writes and commits
 * samples and runs the fade. Drawing rebuilds the strip from the ring into mpPairs each time,
 * either straight from Render or through a queued callback. Messages and persistence change the
 * mode, and script functions change colour, alpha and width through one class table shared by the
 * trails.
 */
#include "render/components/trail_component.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/components/persistence_words.h"
#include "core/components/component_container.h"
#include "core/geometry.h"
#include "core/heap.h"
#include "core/script/kept_class_table.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "render/camera_manager.h"
#include "core/components/block_component.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"
#include "core/script/kestrel_object.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"

#define TR_ROW(field, type) BLOCK_ROW(TrailComponentParams, field, type)
const ComponentStructDescEntry aTrailComponentStructDesc[14] = {
    TR_ROW(isactive, CFT_WORD),     TR_ROW(startmessage, CFT_WORD), TR_ROW(stopmessage, CFT_WORD),
    TR_ROW(resetmessage, CFT_WORD), TR_ROW(widthstart, CFT_FLOAT),  TR_ROW(widthend, CFT_FLOAT),
    TR_ROW(samplerate, CFT_WORD),   TR_ROW(samplecount, CFT_WORD),  TR_ROW(color, CFT_WORD),
    TR_ROW(texture, CFT_WORD),      TR_ROW(startfadeout, CFT_FLOAT), TR_ROW(subdivisions, CFT_WORD),
    TR_ROW(alphacutoff, CFT_FLOAT), TR_ROW(decaytime, CFT_FLOAT),
};
#undef TR_ROW

namespace {

KeptClassTable gpTrailClass;

V_t Row(const Mtx_t& m, int r) {
    V_t v;
    V_Set(&v, m.m[r][0], m.m[r][1], m.m[r][2]);
    return v;
}

// Catmull-Rom through p1 and p2 at t.
V_t CatmullRom(const V_t& p0, const V_t& p1, const V_t& p2, const V_t& p3, float t) {
    // At t = 0 the sum comes to b and at t = 1 to c, so consecutive spans meet exactly in the
    // sample they share.
    const float t2 = t * t, t3 = t2 * t;
    V_t out;
    const float* a = &p0.x;
    const float* b = &p1.x;
    const float* c = &p2.x;
    const float* d = &p3.x;
    float* o = &out.x;
    for (int k = 0; k < 3; ++k)
        o[k] = 0.5f * (2 * b[k] + (c[k] - a[k]) * t + (2 * a[k] - 5 * b[k] + 4 * c[k] - d[k]) * t2 +
                       (3 * b[k] - a[k] - 3 * c[k] + d[k]) * t3);
    return out;
}

TrailComponent* Self() {
    // The type is checked before the cast, so a script call made on some other kind of object
    // yields null and the script functions return early.
    KestrelObject* o = KestrelObject::GetThis(int(TrailComponent::kScriptTypeId));
    return o && o->IsKestrelType(int(TrailComponent::kScriptTypeId)) ? static_cast<TrailComponent*>(o) : nullptr;
}

} // namespace

TrailComponent::TrailComponent(int name, ComponentContainer* container, const void* params)
    : BlockComponent(name, container, params, aTrailComponentStructDesc, 14) {}

TrailComponent::~TrailComponent() {
    Mem_Free(mpSamples);
    Mem_Free(mpPairs);
}

bool TrailComponent::IsKestrelType(int typeId) const {
    return u32(typeId) == kScriptTypeId || Component::IsKestrelType(typeId);
}

void TrailComponent::Init() {
    const int count = mParams.samplecount, sub = mParams.subdivisions;
    // A ring of fewer than 3 samples or a span without steps makes no ribbon (the steps would divide
    // by zero): the trail stays inert.
    mbInert = count < 3 || sub < 1 || count > 4096 || sub > 256 || !std::isfinite(mParams.widthstart) ||
              !std::isfinite(mParams.widthend) || !std::isfinite(mParams.startfadeout) ||
              !std::isfinite(mParams.decaytime) || !std::isfinite(mParams.alphacutoff);
    mvInvSub = mbInert ? 0.0f : 1.0f / float(sub);
    mvColor = mParams.color;
    mvBaseAlpha = mvAlpha = 1.0f;
    mvStartWidth = mParams.widthstart;
    mvEndWidth = mParams.widthend;
    mvTimer = 0;
    // A samplerate of 3 gives 0.1 seconds. With 0 the timer never stays above zero, and every
    // update commits a sample.
    mvInterval = float(mParams.samplerate) / 30.0f;
    mvAlphaScale = 1.0f;
    mvFadeTimer = mParams.decaytime;
    if (mbInert) {
        OSReport("TrailComponent %08x: %d samples of %d steps make no ribbon; the trail stays off\n", u32(mvName),
                 count, sub);
        return;
    }
    // Width and fade advance by a fixed amount per step, taken from the full ring and not from the
    // samples present. With 10 samples of 4 steps there are 32 steps, so widths 1 to 0 narrow by
    // 1/32 each; a ring still filling shows just the first part of the taper.
    const float steps = float((count - 2) * sub);
    mvWidthStep = (mParams.widthstart - mParams.widthend) / steps;
    mvFadeStep = 1.0f / steps;
    if (!mpSamples) {
        mpSamples = static_cast<Sample*>(_Mem_AllocAlign(u32(count) * sizeof(Sample), ALIGN_16));
        // Room for each span between neighbouring samples: 10 samples of 4 steps need 36 pairs.
        // The limits checked above keep this at 4095 * 256 at most, well within an int.
        mnPairs = (count - 1) * sub;
        mpPairs = static_cast<Pair*>(_Mem_AllocAlign(u32(mnPairs) * sizeof(Pair), ALIGN_16));
        if (!mpSamples || !mpPairs) {
            OSReport("TrailComponent %08x: no room for %d samples; the trail stays off\n", u32(mvName), count);
            mbInert = true;
            return;
        }
        std::memset(mpSamples, 0, u32(count) * sizeof(Sample));
    }
}

void TrailComponent::Reset() {
    mvAlpha = mvBaseAlpha;
    // The old samples stay in memory but are out of reach, because BuildRibbon reads only slots
    // below mvCommitted. The zeroed timer makes the next recording update commit at once.
    mvCommitted = 0;
    mvWrite = 0;
    mvTimer = 0;
}

void TrailComponent::Message(int msg) {
    const u32 key = u32(msg);
    if (!key) return;
    // The tests are independent, so one key may serve several actions: a key shared by start and
    // reset clears the ring and switches on, and one shared by start and stop ends as a stop.
    if (key == mParams.startmessage) mvMode = MODE_ON;
    if (key == mParams.stopmessage) {
        if (mParams.decaytime > 0.001f) {
            // heard again while fading, the fade runs on: started afresh its alpha would jump back up
            if (mvMode != MODE_FADING) mvFadeTimer = mParams.decaytime;
            mvMode = MODE_FADING;
        } else {
            mvMode = MODE_OFF;
        }
    }
    if (key == mParams.resetmessage) Reset();
    if (key == kMsgDim) mvAlphaScale = 0.95f;
    if (key == kMsgBrighten) mvAlphaScale = 1.0f;
}

void TrailComponent::Beam(const Mtx_t*) {
    // No span can then join samples recorded before this call to samples recorded after it.
    Reset();
}

void TrailComponent::Update(float dt) {
    Component::Update(dt);
    if (mbInert || mvMode == MODE_OFF || !mpContainer) return;
    const Mtx_t& w = *mpContainer->GetCompMtx();
    mvTimer -= dt;
    // The slot at mvWrite is rewritten on every update and follows the container until the timer
    // commits it and moves on to the next slot.
    mpSamples[mvWrite].position = Row(w, 3);
    mpSamples[mvWrite].side = Row(w, 0);
    if (mvTimer <= 0.0f) {
        // The timer restarts from the whole interval without carrying over the overshoot, so a
        // long frame commits one sample, not several.
        mvTimer = mvInterval;
        if (mvCommitted < mParams.samplecount) ++mvCommitted;
        if (++mvWrite >= mParams.samplecount) mvWrite = 0;
    }
    if (mvMode == MODE_FADING) {
        mvFadeTimer -= dt;
        if (mvFadeTimer <= 0.0f) {
            mvMode = MODE_OFF;
            mvAlpha = mvBaseAlpha;
            Reset();
        } else {
            // With a decay time of 2, 0.5 left and a base alpha of 0.8, alpha is 0.2. A decay time
            // of 0 never gets here, as the timer has already run out.
            mvAlpha = mvFadeTimer / mParams.decaytime * mvBaseAlpha;
        }
    }
}

int TrailComponent::BuildRibbon(Pair* out, int max) const {
    if (mbInert || mvCommitted < 1 || !mpSamples) return 0;
    const int committed = mvCommitted;
    // mvWrite - 1 is the sample committed last. While the ring fills, mvWrite equals committed;
    // once it is full, slot 0 is preceded by the last slot, so wrapping to committed - 1 is right
    // in both cases.
    int i = mvWrite - 1;
    if (i < 0) i = committed - 1;
    auto step = [&] {
        if (--i < 0) i = committed - 1;
    };
    const Sample* P0 = &mpSamples[i];
    // The newest sample has no newer neighbour, so it stands in as its own outer control point for
    // the first span.
    const Sample* P1 = P0;
    step();
    const Sample* P2 = &mpSamples[i];
    step();
    float w = mvStartWidth, f = 0, s = 1;
    const float sfo = mParams.startfadeout;
    const float r = float(mvColor & 0xFF) / 255.0f, g = float((mvColor >> 8) & 0xFF) / 255.0f,
                b = float((mvColor >> 16) & 0xFF) / 255.0f;
    int n = 0;
    bool narrow = false;
    for (int span = 0; span < committed - 1 && !narrow; ++span) {
        const Sample* P3 = &mpSamples[i];
        if (span < committed - 2) step();
        for (float t = 0; t < 1.0f; t += mvInvSub) {
            w -= mvWidthStep;
            // Below zero the two edges would swap sides, so the ribbon ends here even if older
            // samples remain.
            if (w < 0) {
                narrow = true;
                break;
            }
            f += mvFadeStep;
            float alpha = mvAlpha;
            if (f >= sfo && sfo < 1.0f) {
                // The loss grows with the square: with startfadeout 0.5 and f at 0.75, k is 0.5
                // and alpha drops by 0.25. A startfadeout of 1 or more means no fade and also
                // avoids dividing by zero.
                const float k = (f - sfo) / (1.0f - sfo);
                alpha -= k * k;
            }
            if (alpha < 0) alpha = 0;
            alpha *= mvAlphaScale;
            Pair p;
            p.r = r, p.g = g, p.b_ = b, p.alpha = alpha;
            // Additive blending uses factors of one and ignores alpha, so the fade has to be
            // multiplied into the colour.
            if (IsAdditive()) {
                p.r *= alpha, p.g *= alpha, p.b_ *= alpha;
                p.alpha = 1.0f;
            }
            V_t e[4], d[4];
            const Sample* c[4] = {P0, P1, P2, P3};
            // Each edge gets its own spline through the samples shifted by w along their side
            // axis, so the full width is 2 * w times that axis' length.
            for (int k = 0; k < 4; ++k) {
                V_SubVK(&e[k], &c[k]->position, &c[k]->side, w);
                V_AddVK(&d[k], &c[k]->position, &c[k]->side, w);
            }
            p.a = CatmullRom(e[0], e[1], e[2], e[3], t);
            p.b = CatmullRom(d[0], d[1], d[2], d[3], t);
            p.s = s;
            s = 1.0f - s;
            // t is summed in floats and rounding may add a step to a span; the test keeps the
            // writes within the buffer.
            if (n < max) out[n++] = p;
        }
        P0 = P1, P1 = P2, P2 = P3;
    }
    return n;
}

int TrailComponent::Render(int pass) {
    if (mvCommitted < 2 || mbInert) return 0;
    if (!pass) {
        Draw();
        return 1;
    }
    if (mvMode == MODE_OFF || !mpContainer || !CameraManager::GetCurrentViewport()) return 0;
    Sphere sphere;
    sphere.centre = Row(*mpContainer->GetCompMtx(), 3);
    sphere.radius = 10.0f;
    const int r = Frustum_x_Sphere(CameraManager::GetScreenFrustum(), &sphere);
    // The queue holds a bare pointer to this component, which must still exist when the callback
    // runs.
    if (r == 1 || r == 2) RenderObj_AddCB(10, 0, RenderCallBack, this, &sphere.centre, 0.0f);
    return r;
}

void TrailComponent::RenderCallBack(void* self) {
    static_cast<TrailComponent*>(self)->Draw();
}

void TrailComponent::Draw() {
    if (mvCommitted < 1 || !mpPairs || !CameraManager::GetCurrentViewport()) return;
    const int n = BuildRibbon(mpPairs, mnPairs);
    glDisable(GL_LIGHTING);
    // Fog and the alpha test are put back as they were found. Blending, texturing, culling and
    // depth writes end at fixed values, whatever the caller had set.
    const bool fog = glIsEnabled(GL_FOG);
    if (fog) glDisable(GL_FOG);
    glAlphaTestPushEXT();
    if (IsAdditive()) {
        glDisable(GL_ALPHA_TEST);
        glBlendFunc(GX_BL_ONE, GX_BL_ONE);
    } else if (mParams.alphacutoff > 0.001f) {
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GX_GREATER, mParams.alphacutoff);
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    } else {
        glDisable(GL_ALPHA_TEST);
        glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, mParams.texture);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glPushMatrix();
    if (n > 0) {
        // The vertices come from samples already in world space, so the container's matrix is not
        // applied again; doing so would move the whole trail along with it.
        glBegin(GX_TRIANGLESTRIP);
        for (int k = 0; k < n; ++k) {
            const Pair& p = mpPairs[k];
            glColor4f(p.r, p.g, p.b_, p.alpha);
            glTexCoord2f(p.s, 0);
            glVertex3f(p.a.x, p.a.y, p.a.z);
            glTexCoord2f(p.s, 1);
            glVertex3f(p.b.x, p.b.y, p.b.z);
        }
        glEnd();
    }
    glPopMatrix();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GX_BL_SRCALPHA, GX_BL_INVSRCALPHA);
    if (fog) glEnable(GL_FOG);
    glAlphaTestPopEXT();
    glEnable(GL_CULL_FACE);
    glDepthMask(1);
}

void* TrailComponent::PersistenceSave(void* p) {
    // Only the mode is saved. Samples and fade timer are not, so a trail loaded on has to record
    // its ribbon anew.
    return SaveWord(p, u32(mvMode));
}

void* TrailComponent::PersistenceLoad(void* p) {
    const s32 mode = s32(LoadWord(p));
    // A saved mode outside the three is taken as off.
    mvMode = mode >= MODE_OFF && mode <= MODE_FADING ? u8(mode) : u8(MODE_OFF);
    return p;
}

void TrailComponent::PersistenceReset() {
    mvMode = mParams.isactive ? MODE_ON : MODE_OFF;
}

VM::VMObject* TrailComponent::GetKestrelClass() {
    // The table is built on first use. Before the VM exists nothing is kept, and a later call
    // tries again.
    if (gpTrailClass || !VM::IsCreated()) return gpTrailClass;
    gpTrailClass = VM::NewTable(nullptr);
    if (!gpTrailClass) return nullptr;
    // The lock keeps the VM from collecting the table while only this pointer refers to it;
    // DestroyKestrelClass releases it.
    VM::LockObject(gpTrailClass);
    DScriptMgr::AddClassFunction(gpTrailClass, "setcolor", "trail_setcolor", 5, DSetColor, nullptr);
    DScriptMgr::AddClassFunction(gpTrailClass, "setwidth", "trail_setwidth", 3, DSetWidth, nullptr);
    return gpTrailClass;
}

void TrailComponent::DestroyKestrelClass() {
    if (!gpTrailClass) return;
    VM::UnlockObject(gpTrailClass);
    gpTrailClass = nullptr;
}

namespace {
// A number argument, or 0 for anything else (a value that is not a finite number is not used).
float Arg(int slot, bool* ok) {
    if (!VM::IsNumber(slot) || !std::isfinite(VM::GetNumber(slot))) {
        *ok = false;
        return 0;
    }
    return VM::GetNumber(slot);
}
u32 ColorByte(float v) {
    // Clamping comes first because converting a negative or too large float to an unsigned integer
    // is undefined. Fractions are cut off: 127.9 becomes 127.
    return u32(std::clamp(v, 0.0f, 255.0f));
}
} // namespace

void TrailComponent::DSetColor(int, int result) {
    TrailComponent* c = Self();
    if (!c) return;
    VM::ReturnNil(result);
    bool ok = true;
    const float r = Arg(1, &ok), g = Arg(2, &ok), b = Arg(3, &ok), a = Arg(4, &ok);
    // One bad argument rejects the whole call, leaving colour and alpha unchanged. Colours run
    // from 0 to 255, with red in the low byte: 255, 128, 0 packs to 0x000080FF. Alpha is taken as
    // given, with 1 as full.
    if (!ok) return;
    c->SetCurrentColor(int(ColorByte(r) | ColorByte(g) << 8 | ColorByte(b) << 16));
    c->SetCurrentAlpha(a);
}

void TrailComponent::DSetWidth(int, int result) {
    TrailComponent* c = Self();
    if (!c) return;
    VM::ReturnNil(result);
    bool ok = true;
    const float start = Arg(1, &ok), end = Arg(2, &ok);
    if (ok) c->SetCurrentWidth(start, end);
}

namespace {
BlockFactory<TrailComponent> gTrailCompFact(TrailComponent::kTypeId, int(sizeof(TrailComponentParams)),
                                            aTrailComponentStructDesc, 14);
} // namespace

void TrailComponentFactoryForceLink() {}
