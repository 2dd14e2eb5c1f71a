/*
 * Draws rain from a ring of slots whose drops are never moved: a slot keeps its start position and
 * direction, and its present place is worked out from its age in the cycle. UpdateInternal
 * respawns the slots whose turn has come, ages the splashes, runs the fade and then advances
 * mvCycleTime. Render queues a callback that draws the streaks, and that drawing also finds the
 * hits and adds the splashes. Spawning and DropAge must agree that slot i starts at i / maxPerSec.
 */
#include "game/rain_mgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/crc32.h"
#include "core/eng_math.h"
#include "core/heap.h"
#include "core/job.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/stream/city_mgr_pub.h"
#include "core/vector.h"
#include "host/gx/gx_enum.h"
#include "host/os/os.h"
#include "player/player_mgr.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/render_mgr.h"

// Null means there is no rain manager. Create sets it only once both pools are ready.
RainMgr* RainMgr::mpMgr = nullptr;

void RainMgr_RegisterKestrel();
void RainMgr_UnlockKestrelClass();

namespace {
// The number after each name is a byte offset into RainDesc, so the rows must follow any change of
// that struct. Names may repeat between groups: "max" is dropMax at 84 and splashMax at 80.
const DescriptorEntry aRainRows[] = {
    Desc::Group("drops"),
    Desc::Int(DESC_KEY, "falltexture", 0, 0),
    Desc::Int(DESC_KEY, "hittexture", 4, 0),
    Desc::Float(DESC_FLOAT, "width", 8, 0.025f, 0.01f, 1),
    Desc::Float(DESC_FLOAT, "height", 12, 1, 0.01f, 1),
    Desc::Int(DESC_INT, "max", 84, 600),
    Desc::Float(DESC_FLOAT, "maxpersec", 52, 250, 10, 500),
    Desc::Float(DESC_FLOAT, "startheight", 16, 15, -500, 500),
    Desc::Float(DESC_FLOAT, "alphafactor", 20, 1, 0, 10),
    Desc::Group("splashes"),
    Desc::Float(DESC_FLOAT, "width", 24, 0.125f, 0.01f, 1),
    Desc::Float(DESC_FLOAT, "height", 28, 0.09f, 0.01f, 1),
    Desc::Float(DESC_FLOAT, "planeheight", 32, 0, -500, 500),
    Desc::Int(DESC_INT, "max", 80, 40),
    Desc::Float(DESC_FLOAT, "life", 36, 0.04f, 0, 2),
    Desc::Group("falldir"),
    Desc::Vector("dir", 40, 0.05f, 1, 0),
    Desc::Float(DESC_FLOAT, "speed", 68, -15, -50, 50),
    Desc::Group("falldir_rand"),
    Desc::Vector("dir", 56, 0.09f, 0, 0.09f),
    Desc::Group("area"),
    Desc::Float(DESC_FLOAT, "innerradius", 72, 3, 0, 10),
    Desc::Float(DESC_FLOAT, "outerradius", 76, 9, 0, 30),
};

constexpr u32 kRainType = Cinder::Crc32("rain").Value();

// A random number in [-1, 1] in steps of 0.02.
float Rand1() {
    return 0.02f * float(eng::rand() % 101 - 50);
}

// A zero vector is left as it is, which avoids a division by zero. In Spawn it puts the drop at
// the centre of the ring.
void Unit(V_t* v) {
    const float len = std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z);
    if (len > 0.0f) v->x /= len, v->y /= len, v->z /= len;
}
} // namespace

void RainDesc_Register() {
    DescMgr::RegisterType(int(kRainType), "rain", nullptr, nullptr, int(sizeof(RainDesc)), aRainRows,
                          int(sizeof aRainRows / sizeof aRainRows[0]), nullptr);
}

void RainMgr::Create(int descriptorId) {
    if (mpMgr) return;
    const RainDesc* desc = nullptr;
    if (descriptorId) desc = static_cast<const RainDesc*>(DescMgr::FindID(descriptorId, int(kRainType)));
    if (!desc) {
        desc = static_cast<const RainDesc*>(DescMgr::FindName("default", int(kRainType)));
        // Storing 0 makes a later restart from mDescriptorId look for the default record again,
        // not for the id that was not found.
        descriptorId = 0;
    }
    if (!desc) {
        OSReport("RainMgr::Create - Error, no rain record \"default\": no rain in this world\n");
        return;
    }
    // Counts out of their ranges would size the pools wrongly: keep them within.
    RainDesc d = *desc;
    // The negated comparison also refuses a NaN rate. The rate must be above zero because the
    // cycle length and the drop ages divide by it.
    if (d.dropMax < 1 || d.dropMax > 1000 || d.splashMax < 0 || d.splashMax > 100 || !(d.maxPerSec > 0.0f)) {
        OSReport("RainMgr::Create - Error, rain record %08x has drop max %d, splash max %d, %g per second\n",
                 unsigned(descriptorId), int(d.dropMax), int(d.splashMax), double(d.maxPerSec));
        return;
    }
    auto* m = new RainMgr;
    m->mDesc = d;
    m->mDescriptorId = u32(descriptorId);
    m->mpDrops = static_cast<Drop*>(_Mem_AllocAlign(u32(sizeof(Drop) * d.dropMax), ALIGN_32));
    // With splashMax 0 there is no pool; HitTest's count check then keeps it from touching the
    // null pointer.
    m->mpSplashes = d.splashMax > 0
                        ? static_cast<Splash*>(_Mem_AllocAlign(u32(sizeof(Splash) * d.splashMax), ALIGN_32))
                        : nullptr;
    if (!m->mpDrops || (d.splashMax > 0 && !m->mpSplashes)) {
        if (m->mpDrops) MemDelay_Free(m->mpDrops);
        if (m->mpSplashes) MemDelay_Free(m->mpSplashes);
        delete m;
        return;
    }
    std::memset(m->mpDrops, 0, sizeof(Drop) * d.dropMax);
    if (m->mpSplashes) std::memset(m->mpSplashes, 0, sizeof(Splash) * d.splashMax);
    // The time in which each slot gets one turn: 600 drops at 250 per second make a cycle of 2.4
    // s.
    m->mvCycleLength = float(d.dropMax) / d.maxPerSec;
    mpMgr = m;
    RainMgr_RegisterKestrel();
}

void RainMgr::Destroy() {
    RainMgr* m = mpMgr;
    if (!m) return;
    // Cleared first, so a render callback still queued for this manager no longer matches and does
    // nothing.
    mpMgr = nullptr;
    MemDelay_Free(m->mpDrops);
    if (m->mpSplashes) MemDelay_Free(m->mpSplashes);
    RainMgr_UnlockKestrelClass();
    delete m;
}

void RainMgr::Update(float t) {
    // While disabled, the cycle, the splashes and any fade stand still.
    if (mpMgr && mpMgr->mbEnabled) mpMgr->UpdateInternal(t);
}

void RainMgr::Render() {
    // mbUpdated holds back drawing until the first update has run.
    if (mpMgr && mpMgr->mbEnabled && mpMgr->mbOn && mpMgr->mbUpdated)
        RenderObj_AddCB(9, 0, RenderCB, mpMgr, nullptr, 0.0f);
}

void RainMgr::Enable() {
    RainMgr* m = mpMgr;
    if (!m) return;
    m->mbEnabled = 1;
    m->mbDisableAfterFade = 0;
    // mbTurningOff stays set after the fade has ended, so Enable brings the rain back both during
    // and after a TurnOffAndDisable. Otherwise it leaves mbOn alone, and a new manager shows
    // nothing until TurnOn.
    if (m->mbTurningOff) {
        m->mbOn = 1;
        if (!(m->mvFadeRate > 0.0f)) m->mvFadeRate = kFadeRate;
        m->mbTurningOff = 0;
    }
}

void RainMgr::Disable() {
    // Stops at once without a fade; mbOn and the intensity keep their values for the next Enable.
    if (mpMgr) mpMgr->mbEnabled = 0;
}

void RainMgr::TurnOffAndDisable() {
    RainMgr* m = mpMgr;
    if (!m || !m->mbEnabled) return;
    m->mbTurningOff = 1;
    if (!(m->mvFadeRate < 0.0f)) m->mvFadeRate = -kFadeRate;
    RenderMgr::ChooseFogSet(0, 1);
    // Only marks the wish: UpdateInternal clears mbEnabled when the fade reaches zero, since
    // disabling now would freeze the fade.
    m->mbDisableAfterFade = 1;
}

void RainMgr::TurnOn() {
    RainMgr* m = mpMgr;
    if (!m) return;
    m->mbOn = 1;
    m->mbDisableAfterFade = 0;
    // A fade-in already running keeps its rate. On a new manager the intensity is already 0.5, so
    // the next update clamps it and ends the fade at once.
    if (!(m->mvFadeRate > 0.0f)) m->mvFadeRate = kFadeRate;
}

void RainMgr::TurnOff() {
    RainMgr* m = mpMgr;
    if (!m) return;
    // The rain stays on while it fades: from 0.5 at 0.25 per second this takes 2 s, after which
    // UpdateInternal clears mbOn.
    if (!(m->mvFadeRate < 0.0f)) m->mvFadeRate = -kFadeRate;
    RenderMgr::ChooseFogSet(0, 1);
}

bool RainMgr::IsRaining() {
    // The exact comparison works because UpdateInternal sets the rate to 0 at the end of a fade.
    // During a fade in or out the answer is false.
    return mpMgr && mpMgr->mbOn && mpMgr->mbEnabled && mpMgr->mvFadeRate == 0.0f;
}

void RainMgr::SetFog(int numbers, const float* v) {
    // Five values are two fog numbers and a colour from 0 to 255. With another count v is not read
    // and fog set 0 is chosen.
    if (numbers == 5) {
        const V_t colour{{v[2] / 255.0f, v[3] / 255.0f, v[4] / 255.0f}};
        RenderMgr::SetFog(1, v[0], v[1], &colour);
        RenderMgr::ChooseFogSet(1, 1);
    } else {
        RenderMgr::ChooseFogSet(0, 1);
    }
}

void RainMgr::Spawn(int i) {
    Drop& d = mpDrops[i];
    const RainDesc& r = mDesc;
    V_t p{{Rand1(), 0.0f, Rand1()}};
    Unit(&p);
    // Picks a distance between the two radii along the random direction: with 3 and 9, a random
    // 5000 gives 3 + 6 * 0.5 = 6.
    const float radius =
        r.innerRadius + (r.outerRadius - r.innerRadius) * 0.0001f * float(eng::rand() % 10001);
    d.position = {{p.x * radius, r.startHeight, p.z * radius}};
    d.direction = {{r.fallDir[0] + r.fallDirRand[0] * Rand1(), r.fallDir[1] + r.fallDirRand[1] * Rand1(),
                    r.fallDir[2] + r.fallDirRand[2] * Rand1()}};
    // The direction is unit length, so speed alone sets the pace. With the default direction
    // pointing up, the negative speed makes the drop fall.
    Unit(&d.direction);
    d.hit = 0;
}

void RainMgr::UpdateInternal(float t) {
    mbUpdated = 1;
    // Until the first wrap, a negative age means that a slot has not had its turn, so DropAge must
    // not wrap it.
    if (mbFirstCycle && mvCycleTime + t >= mvCycleLength) mbFirstCycle = 0;
    const float rate = mDesc.maxPerSec;
    const int dropMax = mDesc.dropMax;
    // Counted in double: a rate from data may be huge; at most one full ring per frame (a longer
    // frame respawns every drop once).
    const double from = std::floor(double(mvCycleTime) * rate) + 1;
    // Slots whose start time falls within this frame are respawned: at 250 per second, from 1.0 s
    // with t = 0.03, these are 251 to 257.
    const double to = std::floor((double(mvCycleTime) + t) * rate);
    const long first = long(std::min(from, double(dropMax) + 1));
    const long end = to - double(first) >= double(dropMax) ? first + dropMax - 1 : long(to);
    // Near the end of the cycle n can pass the pool's size, and the remainder wraps it: 602 of 600
    // becomes slot 2.
    for (long n = first; n <= end; ++n)
        Spawn(int(((n % dropMax) + dropMax) % dropMax));
    for (int i = 0; i < mnSplashes;) {
        mpSplashes[i].life -= t;
        if (mpSplashes[i].life < 0.0f) {
            // The last splash fills the gap and i stays put, so the moved one is tested too. The
            // order of splashes is not kept.
            mpSplashes[i] = mpSplashes[--mnSplashes];
            continue;
        }
        ++i;
    }
    mvIntensity += t * mvFadeRate;
    if (mvFadeRate > 0.0f && mvIntensity > kFullIntensity) {
        mvIntensity = kFullIntensity;
        mvFadeRate = 0.0f;
    } else if (mvFadeRate < 0.0f && mvIntensity < 0.0f) {
        mvIntensity = 0.0f;
        mvFadeRate = 0.0f;
        mbOn = 0;
        mbEnabled = mbDisableAfterFade ? 0 : 1;
    }
    // Advanced only after the spawning, which needs the time at the start of the frame.
    mvCycleTime += t;
    // The remainder also handles a frame longer than a cycle: 5.0 s in a cycle of 2.4 s becomes
    // 0.2 s.
    if (mvCycleTime >= mvCycleLength) mvCycleTime = std::fmod(mvCycleTime, mvCycleLength);
}

bool RainMgr::DropAge(int i, float* age) const {
    float a = mvCycleTime - float(i) / mDesc.maxPerSec;
    // A negative age belongs to a drop from the previous cycle. With a 2.4 s cycle, slot 500
    // starts at 2.0 s, so at 0.4 s its age is -1.6 + 2.4 = 0.8 s.
    if (!mbFirstCycle && a < 0.0f) a += mvCycleLength;
    *age = a;
    return a >= 0.0f && a <= mvCycleLength;
}

void RainMgr::HitTest(int i, const V_t& centre, const V_t& drift) {
    float age;
    if (!DropAge(i, &age)) return;
    Drop& d = mpDrops[i];
    // Must use the same formula as the streak in RenderInternal, or splashes would appear away
    // from the drops.
    const float y = d.position.y + (d.direction.y + drift.y) * mDesc.speed * age;
    if (d.hit || !(y < mDesc.planeHeight)) return;
    const float x = d.position.x + (d.direction.x + drift.x) * mDesc.speed * age;
    const float z = d.position.z + (d.direction.z + drift.z) * mDesc.speed * age;
    if (mnSplashes < mDesc.splashMax) {
        Splash& s = mpSplashes[mnSplashes++];
        // The centre is added once, here, so the splash stays where it landed while the rain moves
        // on with the player.
        s.position[0] = x + centre.x;
        s.position[1] = mDesc.planeHeight;
        s.position[2] = z + centre.z;
        s.life = mDesc.splashLife;
    }
    // Set even when the splash pool is full, so a drop gets one chance per life and makes no late
    // splash.
    d.hit = 1;
}

void RainMgr::RenderCB(void* user) {
    // The pointer is compared before use, because the manager may have gone since the callback was
    // queued.
    if (user == mpMgr && mpMgr) mpMgr->RenderInternal();
}

void RainMgr::RenderInternal() {
    if (!CameraManager::GetCurrentViewport()) return;
    const bool fog = glIsEnabled(GL_FOG);
    if (fog) glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    // The blended streaks are tested against depth but do not write it, so they cannot hide one
    // another.
    glDepthMask(0);
    glEnable(GL_BLEND);
    glBlendFunc(4, 5);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(8, mDesc.fallTexture);

    V_t centre{};
    if (CityMgr* city = CityMgrPub_GetCityMgr()) {
        const V_t& pos = city->GetPos();
        const V_t& fwd = city->GetFwd();
        // Shifts the ring ahead along the forward vector; with a unit vector its outer edge just
        // reaches the city position.
        centre = {{pos.x + fwd.x * mDesc.outerRadius, pos.y + fwd.y * mDesc.outerRadius,
                   pos.z + fwd.z * mDesc.outerRadius}};
    }
    V_t vel{};
    if (const V_t* v = PlayerMgr::GetVel(0)) vel = *v;
    centre.x += vel.x * 0.5f, centre.y += vel.y * 0.5f, centre.z += vel.z * 0.5f;
    // The player's motion slants the streaks. At speed -15, a velocity of 10 gives a drift of 0.3
    // and moves the drops 4.5 per second the other way.
    const V_t drift{{vel.x * 0.03f, vel.y * 0.03f, vel.z * 0.03f}};
    const float grey = 0.6f + 0.3f * 0.7143f * (drift.x * drift.x + drift.y * drift.y + drift.z * drift.z);

    Mtx_t move, modelView;
    PSMTX44Identity(&move);
    move.m[3][0] = centre.x, move.m[3][1] = centre.y, move.m[3][2] = centre.z;
    // Drops are stored relative to the centre, so the translation comes first and the camera
    // matrix second.
    PSMTX44Concat(&move, CameraManager::GetWorldToCamMtx(), &modelView);
    glPushMatrix();
    glLoadMatrixf(&modelView.m[0][0]);

    const Mtx_t* cam = CameraManager::GetCamToWorldMtx();
    // The rows of the camera-to-world matrix are the camera's axes in world space; widths along
    // them keep the quads turned to the viewer.
    const V_t right{{cam->m[0][0], cam->m[0][1], cam->m[0][2]}};
    const V_t up{{cam->m[1][0], cam->m[1][1], cam->m[1][2]}};
    const V_t w{{right.x * mDesc.dropWidth, right.y * mDesc.dropWidth, right.z * mDesc.dropWidth}};

    glColor4f(grey, grey, grey, mvIntensity);
    for (int i = 0; i < mDesc.dropMax; ++i) {
        float age;
        if (!DropAge(i, &age)) continue;
        // Runs for a shown drop before it is drawn. The hit flag does not hide the streak, which
        // goes on until its slot respawns.
        HitTest(i, centre, drift);
        const Drop& d = mpDrops[i];
        const V_t dir{{d.direction.x + drift.x, d.direction.y + drift.y, d.direction.z + drift.z}};
        const V_t a{{d.position.x + dir.x * mDesc.speed * age, d.position.y + dir.y * mDesc.speed * age,
                     d.position.z + dir.z * mDesc.speed * age}};
        // The far end lies along the direction; with a negative speed that is the trailing end.
        const V_t b{
            {a.x + dir.x * mDesc.dropHeight, a.y + dir.y * mDesc.dropHeight, a.z + dir.z * mDesc.dropHeight}};
        glBegin(GX_QUADS);
        glTexCoord2f(0, 1);
        glVertex3f(a.x, a.y, a.z);
        glTexCoord2f(1, 1);
        glVertex3f(a.x + w.x, a.y + w.y, a.z + w.z);
        glTexCoord2f(1, 0);
        glVertex3f(b.x + w.x, b.y + w.y, b.z + w.z);
        glTexCoord2f(0, 0);
        glVertex3f(b.x, b.y, b.z);
        glEnd();
    }
    glPopMatrix();

    // During a fade-in from 0 at 0.25 per second, splashes appear after 0.8 s.
    if (mnSplashes > 0 && mvIntensity > 0.2f) {
        // splashes lie in world space
        glPushMatrix();
        glLoadMatrixf(&CameraManager::GetWorldToCamMtx()->m[0][0]);
        glForceFixedAlphaEXT(mvIntensity);
        glBindTexture(8, mDesc.hitTexture);
        glColor4f(grey, grey, grey, mvIntensity);
        const V_t sw{{right.x * mDesc.splashWidth, right.y * mDesc.splashWidth, right.z * mDesc.splashWidth}};
        const V_t sh{{up.x * mDesc.splashHeight, up.y * mDesc.splashHeight, up.z * mDesc.splashHeight}};
        for (int i = 0; i < mnSplashes; ++i) {
            const float* p = mpSplashes[i].position;
            glBegin(GX_QUADS);
            glTexCoord2f(0, 1);
            // The base is centred on the hit point and the quad rises from it. splashWidth is thus
            // half the drawn width: 0.125 gives 0.25.
            glVertex3f(p[0] - sw.x, p[1] - sw.y, p[2] - sw.z);
            glTexCoord2f(1, 1);
            glVertex3f(p[0] + sw.x, p[1] + sw.y, p[2] + sw.z);
            glTexCoord2f(1, 0);
            glVertex3f(p[0] + sw.x + sh.x, p[1] + sw.y + sh.y, p[2] + sw.z + sh.z);
            glTexCoord2f(0, 0);
            glVertex3f(p[0] - sw.x + sh.x, p[1] - sw.y + sh.y, p[2] - sw.z + sh.z);
            glEnd();
        }
        glForceFixedAlphaEXT(-1.0f);
        glPopMatrix();
    }

    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBlendFunc(4, 5);
    glDepthMask(1);
    if (fog) glEnable(GL_FOG);
}
