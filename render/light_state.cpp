/*
 * Turns the broadphase's enter and exit calls into sorted light lists, and those lists into
 * hardware light settings. Enter calls fill the static and dynamic lists; Update then rebuilds the
 * applied list from both, and EnableLightsForRendering programs what that list holds. A light that
 * enters is therefore drawn only after the next Update with a positive dt, while one that exits
 * leaves the applied list at once. The ambient record is shared in a similar way: the setup calls
 * and the draw choose a colour, and Update advances the fade towards it.
 */
#include "render/light_state.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/eng_math.h"
#include "host/gx/gx.h"
#include "host/os/os.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_light.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/light_mgr.h"
#include "render/mesh3d.h"
#include "render/tex_rom.h"

void (*LightState::mpZoneBox)(const ZoneComponent*, V_t*, V_t*) = nullptr;

namespace {
// Indices 0 to 23 reach bytes 52 to 123 of the header.
constexpr int kAmbientColours = 24; // colour triples that the texture record's header holds

// Byte k of the colour triples from byte 52 of the record's header, as the disc holds it: the
// record's fix-up turned those bytes to host order as 32-bit words, the colours are bytes.
u8 AmbientByte(const TexRom* t, int k) {
    // For k = 5, at is 57: the word at 56 is read and shifted right by 16, which gives its second
    // byte from the top, the one the disc held at 57.
    const int at = 52 + k;
    u32 word;
    std::memcpy(&word, reinterpret_cast<const u8*>(t) + (at & ~3), 4);
    return u8(word >> (24 - 8 * (at & 3)));
}
constexpr unsigned long kLightModelAmbient = 13;

// A NaN fails both comparisons and comes back unchanged.
float Clamp01(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}
} // namespace

LightState::LightState(short index) : mvIndex(index) {}

// Leaves the flags, the index, the broadphase entry and the ambient record as they are. The keys
// need no clearing because the counts bound every read of them.
void LightState::Init(const V_t* position, float radius, const Mesh3dData_Wii* meshData) {
    mvPosition = *position;
    mvRadius = radius;
    mpMeshData = meshData;
    mnStatics = mnDynamics = mnApplied = 0;
    std::fill(std::begin(mapStatics), std::end(mapStatics), nullptr);
    std::fill(std::begin(mapDynamics), std::end(mapDynamics), nullptr);
    std::fill(std::begin(mapApplied), std::end(mapApplied), nullptr);
}

void LightState::Create(const V_t* position, float radius, const Mesh3dData_Wii* meshData) {
    Init(position, radius, meshData);
    mpEntry = LightMgrHkBroadPhaseHandle::Create(LightMgrHkBroadPhaseHandle::STATE, this);
    if (!mpEntry) return; // lit by the specular lights only
    const V_t& p = mvPosition;
    *mpEntry->GetAABB() = hkAabb(hkVector4(p.x - radius, p.y - radius, p.z - radius),
                                 hkVector4(p.x + radius, p.y + radius, p.z + radius));
    if (!mpEntry->GetAABB()->isValid()) {
        OSReport(
            "LightState: an object has no finite box (at %g %g %g, radius %g); it is lit by the specular "
            "lights only\n",
            double(p.x), double(p.y), double(p.z), double(radius));
        // The entry goes before it was ever added to the broadphase, and the null pointer makes
        // Update skip the box from then on.
        mpEntry->Destroy();
        mpEntry = nullptr;
        return;
    }
    // Comes last because the enter calls it brings fill the lists, which Init would otherwise
    // empty again, and they depend on the box set above.
    mpEntry->AddToBroadPhase();
}

void LightState::Remove() {
    // Goes before the counts are cleared, since the exit calls still search the lists.
    if (mpEntry) mpEntry->Destroy();
    mpEntry = nullptr;
    delete mpAmbient;
    mpAmbient = nullptr;
    mnStatics = mnDynamics = mnApplied = 0;
}

// ---- the lists ------------------------------------------------------------------------------------

float LightState::Distance(const Light* light) const {
    const float dx = light->pos[0] - mvPosition.x, dy = light->pos[1] - mvPosition.y,
                dz = light->pos[2] - mvPosition.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The clamp to 255 keeps the product within 16 bits: 255 gives 65280, and a distance of 10.5 gives
// 2688. Anything finer than 1/256 is cut off.
u16 LightState::DistanceKey(const Light* light) const {
    const float d = std::clamp(Distance(light), 0.0f, 255.0f);
    return u16(d * 256.0f);
}

// Keeps the list ascending by distance minus outer radius, so the light whose range the object
// lies deepest in comes first. A light at 10 with radius 30 ranks -20 and goes ahead of one at 5
// with radius 8, which ranks -3. The arrays need limit + 1 entries. Duplicates are not looked for
// here; the callers deal with them.
void LightState::Insert(Light** lights, u16* keys, s8& count, int limit, Light* light) {
    const float d = std::clamp(Distance(light), 0.0f, 255.0f);
    const u16 key = u16(d * 256.0f);
    const float value = d - light->outerRadius;
    for (int i = 0; i < count; ++i) {
        // Older entries are ranked by the key stored when they were inserted, not by their present
        // distance. On a tie the new light goes behind.
        if (!(value < float(keys[i]) / 256.0f - lights[i]->outerRadius)) continue;
        // entries from i move back; in a full list the last one drops into the spare slot
        for (int j = std::min<int>(count, limit); j > i; --j) {
            lights[j] = lights[j - 1];
            keys[j] = keys[j - 1];
        }
        lights[i] = light;
        keys[i] = key;
        if (count < limit) ++count;
        return;
    }
    // Reached when the light ranks behind every entry; a full list then turns it away.
    if (count < limit) {
        lights[count] = light;
        keys[count] = key;
        ++count;
    }
}

// Closes the gap by moving later entries up, so the order Insert relies on survives. A light that
// is not in the list changes nothing.
void LightState::Sub(Light** lights, u16* keys, s8& count, Light* light) {
    for (int i = 0; i < count; ++i) {
        if (lights[i] != light) continue;
        for (int j = i; j + 1 < count; ++j) {
            lights[j] = lights[j + 1];
            keys[j] = keys[j + 1];
        }
        lights[--count] = nullptr;
        return;
    }
}

// A light already listed keeps its place and the key from its first insertion.
void LightState::AddStaticsLight(Light* light) {
    for (int i = 0; i < mnStatics; ++i)
        if (mapStatics[i] == light) return;
    Insert(mapStatics, maStaticKeys, mnStatics, kMaxStatics, light);
}

void LightState::SubStaticsLight(Light* light) {
    Sub(mapStatics, maStaticKeys, mnStatics, light);
}

void LightState::AddDynamicLight(Light* light) {
    Sub(mapDynamics, maDynamicKeys, mnDynamics, light); // again with a fresh key
    Insert(mapDynamics, maDynamicKeys, mnDynamics, kMaxDynamics, light);
}

void LightState::SubDynamicLight(Light* light) {
    Sub(mapDynamics, maDynamicKeys, mnDynamics, light);
}

// A light can be in both the static and the dynamic list if a moving flag changed between two
// enter calls, so the duplicate check keeps it from taking two hardware lights.
void LightState::AddAppliedLight(Light* light) {
    for (int i = 0; i < mnApplied; ++i)
        if (mapApplied[i] == light) return;
    Insert(mapApplied, maAppliedKeys, mnApplied, kMaxApplied, light);
}

void LightState::CallEnter(LightTrigger* trigger) {
    Light* light = trigger->mpLight;
    if (!light) return;
    // Either side moving is enough, because the distance then changes and a key taken once would
    // go stale.
    if ((mvFlags & MOVING) || (light->flags & Light::MOVING))
        AddDynamicLight(light);
    else
        AddStaticsLight(light);
}

void LightState::CallExit(LightTrigger* trigger) {
    Light* light = trigger->mpLight;
    if (!light) return;
    // Both lists are searched, since the flags may have changed since the light entered and no
    // longer tell which list took it.
    SubStaticsLight(light);
    SubDynamicLight(light);
    // not drawn with a light that no longer reaches it
    Sub(mapApplied, maAppliedKeys, mnApplied, light);
}

// Only later enter calls see the change; lights already listed stay in the list they are in.
void LightState::SetMoving(int moving) {
    if (moving)
        SetFlags(MOVING);
    else
        ClrFlags(MOVING);
}

// ---- update ---------------------------------------------------------------------------------------

void LightState::Update(const V_t* position, float dt) {
    // Written as a negation so that a NaN dt returns as well. The position and the lists then stay
    // as they were.
    if (!(dt > 0.0f)) return;
    if (LightAmbientTexture* a = mpAmbient) {
        if (a->timeLeft > 0.0f) {
            a->timeLeft = std::max(a->timeLeft - dt, 0.0f);
            // The share of the start colour still left. With a fade time of 0.5 and 0.375 left, t
            // is 0.75: three quarters start colour, one quarter target.
            const float t = a->fadeTime > 0.0f ? a->timeLeft / a->fadeTime : 0.0f;
            for (int c = 0; c < 3; ++c)
                a->current[c] = a->fadeStart[c] * t + a->fadeTarget[c] * (1.0f - t);
        }
        // The fade has ended on the global ambient colour taken when removal began, and without a
        // record the draw uses the global colour directly.
        if (a->removing && a->timeLeft <= 0.0f) {
            delete a;
            mpAmbient = nullptr;
        }
    }
    // Must be set before the applied list is built, because AddAppliedLight measures from it.
    mvPosition = *position;
    if (mpEntry) {
        const V_t& p = mvPosition;
        const float r = mvRadius;
        *mpEntry->GetAABB() =
            hkAabb(hkVector4(p.x - r, p.y - r, p.z - r), hkVector4(p.x + r, p.y + r, p.z + r));
    }
    // Stopping at 6 leaves at least one of the 7 applied slots open for a dynamic light.
    const int statics = std::min<int>(mnStatics, 6);
    for (int i = 0; i < statics; ++i) {
        mapApplied[i] = mapStatics[i];
        maAppliedKeys[i] = maStaticKeys[i];
    }
    // Runs to kMaxApplied inclusive so that the spare slot is cleared too.
    for (int i = statics; i <= kMaxApplied; ++i)
        mapApplied[i] = nullptr;
    mnApplied = s8(statics);
    int k = mnDynamics;
    // Offers enough dynamic lights to make 8 candidates: with 3 statics and 10 dynamics, 5 are
    // offered and Insert keeps the best 7. A dynamic light can thus push out a static one that
    // ranks behind it. Without statics every dynamic light is offered, and Insert ranks each by
    // its present distance.
    if (mnStatics != 0) k = std::min(8 - int(mnApplied), k);
    for (int i = 0; i < k; ++i)
        AddAppliedLight(mapDynamics[i]);
}

void LightState::Update(const Mtx_t* matrix, float dt) {
    if (!(dt > 0.0f)) return;
    const V_t c = mpMeshData ? mpMeshData->sphere.centre : V_t{{0, 0, 0}};
    V_t p;
    // The centre is multiplied as a row vector, so the translation sits in row 3 of the matrix.
    p.x = c.x * matrix->m[0][0] + c.y * matrix->m[1][0] + c.z * matrix->m[2][0] + matrix->m[3][0];
    p.y = c.x * matrix->m[0][1] + c.y * matrix->m[1][1] + c.z * matrix->m[2][1] + matrix->m[3][1];
    p.z = c.x * matrix->m[0][2] + c.y * matrix->m[1][2] + c.z * matrix->m[2][2] + matrix->m[3][2];
    Update(&p, dt);
}

// ---- ambient texture ------------------------------------------------------------------------------

void LightState::SetupAmbientTextureParams(V_t& zoneColour, float fadeTime, ZoneComponent* zone) {
    // A new record starts from the global ambient colour, so the first fade leaves from the colour
    // drawn until now. An existing record keeps its current colour, even in the middle of fading
    // out.
    if (!mpAmbient) {
        mpAmbient = new LightAmbientTexture{};
        mpAmbient->fadeTime = 0.5f;
        mpAmbient->lastIndex = -1;
        std::memcpy(mpAmbient->current, LightMgr::GetAmbientColorPtr(), sizeof mpAmbient->current);
    }
    LightAmbientTexture* a = mpAmbient;
    a->texture = nullptr;
    a->zone = zone;
    a->zoneColour[0] = zoneColour.x;
    a->zoneColour[1] = zoneColour.y;
    a->zoneColour[2] = zoneColour.z;
    a->fadeTime = fadeTime;
    a->timeLeft = 0.0f;
    a->removing = 0;
}

void LightState::SetupAmbientTexture(const TexRom* texture) {
    // SetupAmbientTextureParams has to come first: it creates the record and also clears the
    // texture.
    if (!mpAmbient) return;
    mpAmbient->texture = texture;
    mpAmbient->timeLeft = 0.0f;
    mpAmbient->removing = 0;
}

// Starts from the colour reached so far, so interrupting a running fade makes no jump. The caller
// makes sure that the record exists.
void LightState::FadeTo(const float target[3]) {
    LightAmbientTexture* a = mpAmbient;
    a->timeLeft = a->fadeTime;
    std::memcpy(a->fadeStart, a->current, sizeof a->fadeStart);
    std::memcpy(a->fadeTarget, target, sizeof a->fadeTarget);
}

// The record lives on until Update has run the fade out; either setup call before then cancels the
// removal.
void LightState::MarkAmbientTextureForDeletion() {
    if (!mpAmbient) return;
    mpAmbient->removing = 1;
    FadeTo(LightMgr::GetAmbientColorPtr());
}

// ---- drawing --------------------------------------------------------------------------------------

void LightState::EnableLightsForRendering() {
    float ambient[4];
    if (LightAmbientTexture* a = mpAmbient) {
        // While fading out, the zone is not consulted, as it would restart a fade towards its own
        // colour.
        if (!a->removing) {
            if (a->texture) {
                // Without a box function both extents stay zero and the lookup falls on the first
                // texel.
                V_t lo{}, hi{};
                if (mpZoneBox) mpZoneBox(a->zone, &lo, &hi);
                const TexRom* t = a->texture;
                const float u = hi.x > lo.x ? Clamp01((mvPosition.x - lo.x) / (hi.x - lo.x)) : 0.0f;
                // Runs against z: the box's maximum z is row 0.
                const float v = hi.z > lo.z ? Clamp01((hi.z - mvPosition.z) / (hi.z - lo.z)) : 0.0f;
                // Scaling by width - 1 keeps u = 1 on the last column. In a box from x = 0 to 10
                // with a width of 5, an object at 2.5 has u = 0.25 and reads column 1.
                const u32 col = t->width ? u32(u * float(t->width - 1)) : 0;
                const u32 row = t->height ? u32(v * float(t->height - 1)) : 0;
                const u8* image = t->image.get();
                const s16 index = image && t->width && t->height ? s16(image[col + row * t->width]) : s16(-1);
                // only the colours the record's header holds
                if (index >= 0 && index < kAmbientColours && index != a->lastIndex) {
                    // Remembered so that drawing again over the same index does not restart the
                    // fade at full length.
                    a->lastIndex = index;
                    const float target[3] = {AmbientByte(t, 3 * index) / 256.0f,
                                             AmbientByte(t, 3 * index + 1) / 256.0f,
                                             AmbientByte(t, 3 * index + 2) / 256.0f};
                    FadeTo(target);
                }
            } else if (a->fadeTarget[0] != a->zoneColour[0] || a->fadeTarget[1] != a->zoneColour[1] ||
                       a->fadeTarget[2] != a->zoneColour[2]) {
                // any channel that differs starts the fade
                a->lastIndex = -1;
                // The target now equals the zone colour, so the next draw does not start the fade
                // again.
                FadeTo(a->zoneColour);
            }
        }
        ambient[0] = a->current[0];
        ambient[1] = a->current[1];
        ambient[2] = a->current[2];
        ambient[3] = 1.0f;
    } else {
        std::memcpy(ambient, LightMgr::GetAmbientColorPtr(), sizeof ambient);
    }
    glLightModelfv(kLightModelAmbient, ambient);

    const float zero = 0.0f, one = 1.0f;
    for (int i = 0; i < mnApplied; ++i) {
        const Light* l = mapApplied[i];
        if (!l) {
            wiiglDisableLight(u32(i));
            continue;
        }
        if (l->pos[3] == 0.0f) {
            // a direction: full strength everywhere, whatever the slot held before
            GXInitLightAttn(&__gl.lights[i], 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
        } else {
            const float d = Distance(l);
            // Measured from the near side of the object's sphere, and never below the inner
            // radius. With d = 12, object radius 2, inner 4 and outer 20, dist is 10 and f is (20
            // - 10) / 16 = 0.625.
            const float dist = std::max(d - mvRadius, l->innerRadius);
            const float span = l->outerRadius - l->innerRadius;
            // With no span between the radii the light is simply on or off at the outer radius.
            const float f = span > 0.0f ? Clamp01((l->outerRadius - dist) / span)
                                        : (dist <= l->outerRadius ? 1.0f : 0.0f);
            // Only the linear term is set below, so dividing dist * f by a distance of dist yields
            // f.
            wiiglSetAttenuationNumerator(dist * f);
            glLightfv(u32(i), GL_CONSTANT_ATTENUATION, &zero);
            glLightfv(u32(i), GL_LINEAR_ATTENUATION, &one);
            glLightfv(u32(i), GL_QUADRATIC_ATTENUATION, &zero);
        }
        glLightfv(u32(i), GL_LIGHT_POSITION, l->pos);
        glLightfv(u32(i), GL_LIGHT_COLOR, l->color);
        wiiglEnableLight(u32(i));
    }
    if (mnApplied > 0) {
        // Switches off what an earlier object may have left on in the higher lights.
        for (int i = mnApplied; i < int(kGLLights); ++i)
            wiiglDisableLight(u32(i));
        glEnable(GL_LIGHTING);
    } else {
        glDisable(GL_LIGHTING);
        for (int i = 0; i < 7; ++i)
            wiiglDisableLight(u32(i));
    }

    wiiglClearSpecularMask();
    for (int j = 0; j < LightMgr::NumSpecularLights(); ++j) {
        // Specular lights take the hardware lights right after the applied ones, so 7 applied
        // lights leave room for one. This follows the loops above, which disable those same
        // lights.
        const int hw = mnApplied + j;
        if (hw >= int(kGLLights)) break; // the hardware has eight
        const Light* l = LightMgr::SpecularLight(j);
        float dir[3] = {l->target[0] - l->pos[0], l->target[1] - l->pos[1], l->target[2] - l->pos[2]};
        const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        // A light placed on its own target keeps a zero direction instead of dividing by zero.
        if (len > 0.0f)
            for (float& c : dir)
                c /= len;
        wiiglSetupSpecularLight(u32(hw), l->color[3], dir);
    }
}

void LightState::DisableLightsForRendering() {
    glDisable(GL_LIGHTING);
}

// Leaves the GL_LIGHTING switch and the lights from count upwards as they were. A count above the
// hardware's number of lights is cut.
void LightState::RenderFixedLighting(int count, const float* positions, const float* colours) {
    glLightModelfv(kLightModelAmbient, LightMgr::GetAmbientColorPtr());
    static const float kZero[4] = {0, 0, 0, 0};
    for (int i = 0; i < count && i < int(kGLLights); ++i) {
        glLightfv(u32(i), GL_LIGHT_POSITION, positions ? positions + 4 * i : kZero);
        glLightfv(u32(i), GL_LIGHT_COLOR, colours ? colours + 4 * i : kZero);
        wiiglEnableLight(u32(i));
    }
}
