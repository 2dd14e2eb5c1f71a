// The pointer cursors: enabling, their look and drawing, the ray cast through a pointer with its hit
// on targets, the pointer spring, the screen position of a world point, the scripted cursor move and
// the 3D cursor; and their script functions.
#include <cmath>
#include <vector>

#include "core/boot_wii.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/matrix.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "host/gx/gx_enum.h"
#include "physics/havok_physics.h"
#include "physics/physical_base_component.h"
#include "physics/spring_action.h"
#include "host/physkit/hk_body.h"
#include "host/physkit/hk_world.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "render/camera_manager.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "render/gl/gl_texture.h"
#include "render/gl/gl_vertex.h"
#include "render/viewport.h"
#include "ui/element_args.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay.h"
#include "ui/overlay_callbacks.h"
#include "ui/overlay_script.h"
#if __has_include("combat/target_component.h")
#include "combat/target_component.h"
// Set only where the target component's header exists, so the cursor code also builds without it.
// In such a build the second argument of DShootRaycast has no effect.
#define OVERLAY_HAS_TARGETS 1
#endif

using namespace ElementArgs;

// With a controller manager the mapping comes from its table, and an entry outside 0 to 3 counts
// as no channel. Without one, player n simply has channel n - 1, so player 3 gives channel 2.
int Overlay::ChannelOfPlayer(int player) {
    if (player < 1 || player > kChannels) return -1;
    const ControllerMgr* cm = ControllerMgr::mpInstance;
    if (!cm) return player - 1;
    const int c = cm->maPlayerChannel[player - 1];
    return c >= 0 && c < kChannels ? c : -1;
}

void Overlay::SetCursorEnable(int player, int enable, int text) {
    Overlay* o = mpOverlay;
    const int c = ChannelOfPlayer(player);
    if (!o || c < 0) return;
    CursorChannel& ch = o->maCursor[c];
    // Brought down to 0 or 1 so that the comparison with the stored flag works: an enable of 5 on
    // a cursor that is already on counts as unchanged.
    const u8 on = u8(enable ? 1 : 0);
    if (ch.enabled2D == on) return;
    ch.enabled2D = on;
    ch.pointerRequest2D = 1;
    ch.text = u8(text ? 1 : 0);
}

bool Overlay::IsPointerRead(int channel) {
    const Overlay* o = mpOverlay;
    // A channel outside 0 to 3 also answers true, and is tested before it indexes the array.
    return !o || channel < 0 || channel >= kChannels || o->maCursor[channel].pointerOnFrames >= 1;
}

bool Overlay::GetCursorEnable(int player) {
    const int c = ChannelOfPlayer(player);
    // While a switch is still pending this answers false, so a cursor just enabled reads as off
    // until its request is cleared. Get3DCursorEnable looks at the flag alone.
    return mpOverlay && c >= 0 && mpOverlay->maCursor[c].enabled2D && !mpOverlay->maCursor[c].pointerRequest2D;
}

bool Overlay::Get3DCursorEnable(int player) {
    const int c = ChannelOfPlayer(player);
    return mpOverlay && c >= 0 && mpOverlay->maCursor[c].enabled3D;
}

bool Overlay::IsCursorTextEnabled(int player) {
    const int c = ChannelOfPlayer(player);
    return mpOverlay && c >= 0 && mpOverlay->maCursor[c].text;
}

void Overlay::GetCursorPos(float* x, float* y, int player) {
    // Either output pointer may be null. A player without a channel gets (-1, -1), the same value
    // a channel holds with no input and no player.
    const int c = ChannelOfPlayer(player);
    const Overlay* o = mpOverlay;
    // without the overlay the pointer rests in the middle of the screen
    if (x) *x = o ? (c >= 0 ? o->maCursor[c].x : -1.0f) : ORTHO_W * 0.5f;
    if (y) *y = o ? (c >= 0 ? o->maCursor[c].y : -1.0f) : ORTHO_H * 0.5f;
}

void Overlay::SetDefaultCursorTex(int fromDesc) {
    Overlay* o = mpOverlay;
    if (!o) return;
    // With fromDesc 0, or with no descriptor to be found, d stays null: the call below then clears
    // each player's textures, and Overlay_CursorCB skips a cursor whose texture is 0.
    const OverlayDesc* d = fromDesc ? SafeDesc() : nullptr;
    if (d) o->mfCursorOffsetX = d->cursorXOffset, o->mfCursorOffsetY = d->cursorYOffset;
    SetCursorTexturesFromDesc(d);
}

void Overlay::SetCursorTexturesFromDesc(const OverlayDesc* d) {
    Overlay* o = mpOverlay;
    if (!o) return;
    for (int p = 0; p < kChannels; ++p) {
        CursorLook& look = o->maCursorLook[p];
        // Players beyond the descriptor's count get no textures. With a count of 2, players 1 and
        // 2 are given a pair and players 3 and 4 are set to 0.
        const bool given = d && p < d->cursorTextureCount;
        look.texture = given ? d->cursorTextures[p].texture : 0;
        look.clicked = given ? d->cursorTextures[p].clickedTexture : 0;
        // Cleared so that an inner texture set earlier by a script is not drawn over the new one.
        look.inner = 0;
    }
}

namespace {
// The eye and the world point `depth` in front of it on the ray through the screen point (u, v) of
// the first viewport; false without a camera.
bool PointerRay(float u, float v, float depth, V_t* eye, V_t* point) {
    // The ray is built from viewport 0 whichever player points.
    const Viewport* vp = CameraManager::GetViewPort(0);
    if (!vp) return false;
    const Mtx_t& p = vp->proj;
    // These three elements are divisors below. The term 2u - 1 turns 0..1 into -1..1, so u = 0.5
    // gives a camera-space x of 0 and u = 1 gives depth / p.m[0][0].
    if (p.m[0][0] == 0.0f || p.m[1][1] == 0.0f || p.m[3][2] == 0.0f) return false;
    // the camera-space point whose clip w is the depth and which lands on (u, v)
    const V_t cam{{(2.0f * u - 1.0f) / p.m[0][0] * depth, (2.0f * v - 1.0f) / p.m[1][1] * depth,
                   depth / p.m[3][2]}};
    Mtx_t camToWorld;
    Mtx_Inverse(&camToWorld, &vp->worldToCam);
    // The camera sits at the origin of its own space, so taking the origin to world space gives
    // the eye.
    const V_t zero{{0, 0, 0}};
    Mtx_MulV(&camToWorld, &zero, eye);
    Mtx_MulV(&camToWorld, &cam, point);
    // One sum tests all six values, since a NaN or an infinity in any of them leaves the sum not
    // finite. This catches a camera matrix that has no usable inverse.
    return std::isfinite(point->x + point->y + point->z + eye->x + eye->y + eye->z);
}
} // namespace

// Casts from the eye through the player's pointer. start and dir are written before the cast and
// may have changed even when null is returned; hit is written only once a body was struck.
PhysicalBaseComponent* Overlay::ShootRaycast(float depth, int player, V_t& start, V_t& hit, V_t& dir) {
    const Overlay* o = mpOverlay;
    const int c = ChannelOfPlayer(player);
    if (!o || c < 0 || !(ORTHO_W > 0) || !(ORTHO_H > 0)) return nullptr;
    V_t eye, q;
    if (!PointerRay(o->maCursor[c].x / ORTHO_W, o->maCursor[c].y / ORTHO_H, depth, &eye, &q)) return nullptr;
    V_t d{{q.x - eye.x, q.y - eye.y, q.z - eye.z}};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // A depth of 0 puts q on the eye and leaves no direction to normalise. Written as a negation,
    // the test also turns away a NaN length.
    if (!(len > 0.0f)) return nullptr;
    d.x /= len, d.y /= len, d.z /= len;
    dir = d;
    // The ray runs 100 units past the point at depth. With depth 128 and p.m[3][2] at -1, a ray
    // through the screen centre is 228 units long; one nearer the edge is longer, as depth is
    // measured along the view axis.
    const V_t end{{q.x + 100.0f * d.x, q.y + 100.0f * d.y, q.z + 100.0f * d.z}};
    start = eye;
    float fraction = 0;
    V_t normal;
    hkpRigidBody* body = nullptr;
    // The world is tested first so that no cast runs without one, and a hit that names no body
    // counts as a miss.
    if (!HavokPhysics::GetWorld() || !HavokPhysics::DoRayCast(&start, &end, 5, &fraction, &normal, &body) || !body)
        return nullptr;
    const float total = std::sqrt((end.x - start.x) * (end.x - start.x) + (end.y - start.y) * (end.y - start.y) +
                                  (end.z - start.z) * (end.z - start.z));
    // The fraction becomes a distance and then a share of the segment again, with a zero length
    // guarded. At fraction 0.5 on a 228 unit ray the hit lies 114 units from the eye.
    const float along = fraction * total;
    const float k = total > 0.0f ? along / total : 0.0f;
    hit = V_t{{start.x + (end.x - start.x) * k, start.y + (end.y - start.y) * k, start.z + (end.z - start.z) * k}};
    // hit is already filled here, so callers must go by the returned pointer and not by the point
    // to tell whether something was found.
    return HavokPhysics::GetObjectComponent(body);
}

// Places the 3D cursor's mesh in front of the camera, following either the scripted move or player
// 1's pointer. dt only matters during a move, and passing 0 places the mesh again without
// advancing it.
void Overlay::Set3DCursorPos(Overlay* o, float dt) {
    if (!o || !o->mpDesc) return;
    const OverlayDesc* d = o->mpDesc;
    ComponentContainer* cc = ComponentContainerMgr::FindContainer(int(d->cursorMesh));
    const Viewport* vp = CameraManager::GetViewPort(0);
    if (!cc || !vp) return;
    CursorMove& mv = o->mCursorMove;
    float x, y;
    if (mv.moving) {
        CursorChannel& c = o->maCursor[mv.slot];
        // The move advances the channel's own pointer position, so the 2D cursor and getcursorpos
        // follow it too.
        c.x += mv.vx * dt, c.y += mv.vy * dt;
        x = c.x, y = c.y;
    } else {
        GetCursorPos(&x, &y, 1);
    }
    // The pointer's span is stretched over the descriptor's rectangle: x = 0 lands on cursorPos[0]
    // and x = ORTHO_W on cursorPos[0] + cursorWidth.
    float X = d->cursorWidth * (x / ORTHO_W) + d->cursorPos[0];
    float Y = d->cursorHeight * (y / ORTHO_H) + d->cursorPos[1];
    const float Z = d->cursorPos[2];
    // Applied to the finished sums, so the factors scale the cursorPos offsets as well as the
    // pointer's share.
    if (Bravado_isWideScreen) X *= 1.05f - 16.0f / ORTHO_W, Y *= 0.8f + 16.0f / ORTHO_H;
    Mtx_t m, camToWorld, out;
    PSMTX44Identity(&m);
    // Translation is held in row 3. The place is given in camera space and then taken to the
    // world, which keeps the cursor fixed in view while the camera moves.
    m.m[3][0] = X, m.m[3][1] = Y, m.m[3][2] = Z;
    Mtx_Inverse(&camToWorld, &vp->worldToCam);
    PSMTX44Concat(&m, &camToWorld, &out);
    if (d->cursorAngle[0] > 0 || d->cursorAngle[1] > 0 || d->cursorAngle[2] > 0) {
        Mtx_t e, turned;
        Mtx_Euler(&e, d->cursorAngle[0], d->cursorAngle[1], d->cursorAngle[2]);
        // The rotation comes before the placement, so the mesh turns about its own origin and not
        // about the camera.
        PSMTX44Concat(&e, &out, &turned);
        out = turned;
    }
    cc->SetLocalMtx(&out);
    cc->SetCompMtx(&out);
    cc->SetFlags(ComponentContainer::MOVABLE);
}

void Overlay::UpdateCursorMove(float dt) {
    Overlay* o = mpOverlay;
    // A move runs only while the descriptor names a cursor mesh; without one its timer stands
    // still.
    if (!o || !o->mCursorMove.moving || !o->mpDesc || !o->mpDesc->cursorMesh) return;
    CursorMove& mv = o->mCursorMove;
    mv.timer += dt;
    // A move with duration 0 fails this test at once: DMoveCursorPos has already set its position,
    // and only the ending below is left to do.
    if (mv.timer < mv.duration) {
        Set3DCursorPos(o, dt);
        return;
    }
    mv.moving = 0;
    VM::VMObject* end = mv.end;
    // The move is cleared before its end function is called, so that function may start another
    // move with an end of its own. Left in place, the old function would be unlocked by
    // DMoveCursorPos and again below.
    mv.end = nullptr;
    if (end && VM::IsCreated()) {
        // The lock is held until the call has returned, to keep the function alive while it runs.
        // Nothing after the call reads the overlay or the move, which the script may have changed.
        VM::Call(end, VM::GetSafeStackIndex(), 0, -1);
        VM::UnlockObject(end);
    }
}

// ---- drawing ----

namespace {
// Four corners in strip order: bottom left, bottom right, top left, top right. (x, y) is the top
// left corner with y up, so the lower edge is y - h and takes v1.
void CursorQuad(float x, float y, float w, float h, float u0, float u1, float v0, float v1) {
    glTexCoord2f(u0, v1), glVertex3f(x, y - h, 0);
    glTexCoord2f(u1, v1), glVertex3f(x + w, y - h, 0);
    glTexCoord2f(u0, v0), glVertex3f(x, y, 0);
    glTexCoord2f(u1, v0), glVertex3f(x + w, y, 0);
}
} // namespace

// The look belongs to the player and the visibility to the channel, hence both numbers. The caller
// must have bound the main texture and set the first colour, because the single-colour path sets
// neither.
void Overlay_DrawCursor(float x, float y, float w, float h, int player, int channel) {
    const Overlay* o = Overlay::mpOverlay;
    if (!o || player < 1 || player > Overlay::kChannels || channel < 0 || channel >= Overlay::kChannels) return;
    const Overlay::CursorLook& look = o->maCursorLook[player - 1];
    const float alpha = o->maCursor[channel].visibility;
    // A negative red in the second colour marks a cursor of one colour.
    if (look.colour[1][0] < 0.0f) {
        glBegin(GX_TRIANGLESTRIP);
        CursorQuad(x, y, w, h, 0, 1, 0, 1);
        glEnd();
        if (look.inner) {
            glBindTexture(GL_TEXTURE_2D, look.inner);
            glBegin(GX_TRIANGLESTRIP);
            // The inner picture is inset by a fifth on each side: on a cursor 100 wide it covers
            // 20 to 80. It stays bound afterwards, so the caller binds again for the next cursor.
            CursorQuad(x + 0.2f * w, y - 0.2f * h, 0.6f * w, 0.6f * h, 0, 1, 0, 1);
            glEnd();
        }
        return;
    }
    // four quarters, each in its own colour
    const float hw = w * 0.5f, hh = h * 0.5f;
    // Listed as top left, top right, bottom left, bottom right, which is the order of the colour
    // numbers 1 to 4 in setcursorcolor. Each quarter shows its own quarter of the texture, so the
    // second runs from u 0.5 to 1.
    const struct {
        float x, y, u, v;
    } q[4] = {{x, y, 0, 0}, {x + hw, y, 0.5f, 0}, {x, y - hh, 0, 0.5f}, {x + hw, y - hh, 0.5f, 0.5f}};
    glBegin(GX_TRIANGLESTRIP);
    for (int i = 0; i < 4; ++i) {
        glColor4f(look.colour[i][0], look.colour[i][1], look.colour[i][2], alpha);
        CursorQuad(q[i].x, q[i].y, hw, hh, q[i].u, q[i].u + 0.5f, q[i].v, q[i].v + 0.5f);
    }
    glEnd();
}

void Overlay_CursorCB(void* arg) {
    Overlay* o = static_cast<Overlay*>(arg);
    // The queued argument is used only if it is still the current overlay.
    if (o != Overlay::mpOverlay || !o->mpDesc) return;
    const ControllerMgr* cm = ControllerMgr::mpInstance;
    GL_PushOrtho();
    glEnable(GL_BLEND);
    glBlendFunc(4, 5);
    glEnable(GL_TEXTURE_2D);
    // Only culling is put back as it was found; blending and texturing are simply switched off at
    // the end.
    const bool cull = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    for (int c = 0; c < Overlay::kChannels; ++c) {
        Input* in = cm ? const_cast<ControllerMgr*>(cm)->GetInput(c) : nullptr;
        const int p = cm ? cm->maChannelPlayer[c] : 0;
        // A cursor is drawn for a connected controller whose channel is enabled and belongs to a
        // player from 1 to 4. Without a controller manager none is drawn.
        if (!in || !in->connected || !o->maCursor[c].enabled2D || p < 1 || p > Overlay::kChannels) continue;
        const Overlay::CursorLook& look = o->maCursorLook[p - 1];
        if (!look.texture) continue;
        const float a = o->maCursor[c].visibility;
        glColor4f(look.colour[0][0], look.colour[0][1], look.colour[0][2], a);
        glBindTexture(GL_TEXTURE_2D, look.texture);
        const float x = o->maCursor[c].x + o->mfCursorOffsetX, y = o->maCursor[c].y + o->mfCursorOffsetY;
        // Both sides are a share of the screen's width, which makes the cursor square: a size of
        // 0.1 gives sides of a tenth of ORTHO_W.
        const float s = o->mfCursorSize * ORTHO_W;
        Overlay_DrawCursor(x, y, s, s, p, c);
        // The number sits 0.4 of the size right of and below the corner, so 20 units each way for
        // a size of 50.
        if (o->maCursor[c].text)
            glTextMgr::printNow(x + 0.8f * s * 0.5f, y - 0.8f * s * 0.5f, 0, 0, 0, a, 1, Cinder::Crc32("big"), "%d",
                                c + 1);
    }
    if (cull) glEnable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    GL_PopOrtho();
    // The time step is 0 because UpdateCursorMove has the job of advancing a move; a real step
    // here would move the cursor twice.
    if (o->mpDesc->cursorMesh && o->maCursor[0].enabled3D) Overlay::Set3DCursorPos(o, 0.0f);
    // Back to white, so that the last cursor's colour and alpha do not tint what is drawn next.
    glColor4f(1, 1, 1, 1);
}

// ---- script functions ----

namespace {
void DSetCursorEnable(int nargs, int result) {
    // a is the stack index of the first argument and n the number of arguments from there on. A
    // missing enable means on, and a missing text flag means no number.
    const int a = First(nargs), n = nargs - a;
    const int player = n > 0 ? Int(a) : 0;
    // a player that is not 1 to 4 names no cursor
    if (player >= 1 && player <= Overlay::kChannels)
        Overlay::SetCursorEnable(player, n > 1 ? int(Word(a + 1)) : 1, n > 2 ? int(Word(a + 2)) : 0);
    VM::ReturnNil(result);
}

void DSetCursorColor(int nargs, int result) {
    const int a = First(nargs), n = nargs - a;
    Overlay* o = Overlay::mpOverlay;
    const int player = n > 0 ? Int(a) : 0;
    // Takes player, red, green and blue, with an optional fifth argument naming one quarter. Any
    // other count changes nothing.
    if (o && player >= 1 && player <= Overlay::kChannels && (n == 4 || n == 5)) {
        Overlay::CursorLook& look = o->maCursorLook[player - 1];
        float rgb[3];
        // Components come as 0 to 255 and are stored as 0 to 1, so 51 becomes 0.2.
        for (int i = 0; i < 3; ++i)
            rgb[i] = float(Int(a + 1 + i)) / 255.0f;
        // Without a quarter the whole cursor takes the colour, and the -1 in the others returns
        // Overlay_DrawCursor to its single quad. Setting quarter 2 later switches it to four
        // quarters.
        if (n == 4) {
            for (int i = 0; i < 3; ++i)
                look.colour[0][i] = rgb[i];
            for (int k = 1; k < 4; ++k)
                for (float& f : look.colour[k])
                    f = -1;
        } else if (const int k = Int(a + 4); k >= 1 && k <= 4) {
            for (int i = 0; i < 3; ++i)
                look.colour[k - 1][i] = rgb[i];
        }
    }
    VM::ReturnNil(result);
}

void DSet3DCursorEnable(int nargs, int result) {
    const int a = First(nargs);
    if (Overlay* o = Overlay::mpOverlay; o && nargs > a) {
        // Takes no player: the 3D cursor hangs on channel 0. The request is raised even when the
        // flag is unchanged, unlike in SetCursorEnable.
        o->maCursor[0].enabled3D = u8(Word(a) ? 1 : 0);
        o->maCursor[0].pointerRequest3D = 1;
    }
    VM::ReturnNil(result);
}

void DSet3DCursorMesh(int nargs, int result) {
    const int a = First(nargs);
    // The mesh key is written into the descriptor itself. An argument that is not userdata stores
    // 0, which stops both the placing of the 3D cursor and its scripted moves.
    if (OverlayDesc* d = Overlay::SafeDesc(); d && nargs > a)
        d->cursorMesh = VM::IsUserdata(a) ? VM::GetStack(a)->value : 0;
    VM::ReturnNil(result);
}

void ReturnPoint(int result, float x, float y, float z) {
    const V_t p{{x, y, z}};
    if (VM::VMObject* t = DScriptMgr::PosAngle2Table(&p, 0.0f)) VM::ReturnTable(result, t);
    else VM::ReturnNil(result);
}

void DGetCursorPos(int nargs, int result) {
    const int a = First(nargs);
    const int player = nargs > a ? Int(a) : 0;
    if (!Overlay::mpOverlay || Overlay::ChannelOfPlayer(player) < 0) {
        VM::ReturnNil(result);
        return;
    }
    float x, y;
    Overlay::GetCursorPos(&x, &y, player);
    // Scripts get the position as a share of the screen, 0.5 being the middle. A pointer resting
    // at (-1, -1) comes out slightly below 0.
    ReturnPoint(result, x / ORTHO_W, y / ORTHO_H, 0);
}

void DGetScreenPos(int nargs, int result) {
    const int a = First(nargs);
    const Viewport* vp = CameraManager::GetViewPort(0);
    if (!vp || nargs <= a || !VM::IsTable(a)) {
        VM::ReturnNil(result);
        return;
    }
    V_t p;
    float angle = 0;
    DScriptMgr::Table2PosAngle(VM::GetTable(a), &p, &angle);
    // Into camera space, then through the projection, which is in the graphics library's column form.
    V_t c;
    Mtx_MulV(&vp->worldToCam, &p, &c);
    const Mtx_t& pr = vp->proj;
    float clip[4];
    for (int i = 0; i < 4; ++i)
        clip[i] = pr.m[i][0] * c.x + pr.m[i][1] * c.y + pr.m[i][2] * c.z + pr.m[i][3];
    // A point in the camera's own plane has no place on the screen, and dividing by its w would
    // fail.
    if (clip[3] == 0.0f) {
        VM::ReturnNil(result);
        return;
    }
    // Maps -1..1 to the screen with y up. The added half unit puts the centre a little past the
    // middle: with an ORTHO_W of 640 it returns 320.5 / 640, about 0.5008.
    const float sx = (ORTHO_W / 2 + 0.5f) * (1 + clip[0] / clip[3]), sy = (ORTHO_H / 2 + 0.5f) * (1 + clip[1] / clip[3]);
    ReturnPoint(result, sx / ORTHO_W, sy / ORTHO_H, 0);
}

void DShootRaycast(int nargs, int result) {
    const int a = First(nargs);
    const int player = nargs > a ? Int(a) : 0;
    V_t start, hit, dir;
    PhysicalBaseComponent* c = Overlay::mpOverlay ? Overlay::ShootRaycast(128.0f, player, start, hit, dir) : nullptr;
    if (!c) {
        VM::ReturnNil(result);
        return;
    }
#ifdef OVERLAY_HAS_TARGETS
    // A true second argument also strikes the object's target component, passing the player number
    // as the key. The point returned below is a local copy and c is not read again, so the hit may
    // change the object freely.
    if (ComponentContainer* cc = c->GetContainer(); cc && nargs > a + 1 && Word(a + 1))
        if (Component* t = cc->GetComponentByType(int(Cinder::Crc32("target").Value())))
            static_cast<TargetComponent*>(t)->Hit(nullptr, Cinder::Crc32::FromKey(u32(player)), 1);
#endif
    ReturnPoint(result, hit.x, hit.y, hit.z);
}

// Each player holds one spring at most: while one is attached this returns nil, and the ray is not
// even cast. On success the script gets the table of the object that was caught.
void DAttachSpring(int nargs, int result) {
    const int a = First(nargs);
    Overlay* o = Overlay::mpOverlay;
    const int player = nargs > a ? Int(a) : 0;
    V_t start, hit, dir;
    PhysicalBaseComponent* c = nullptr;
    if (!o || player < 1 || player > Overlay::kChannels || o->maCursorLook[player - 1].spring ||
        !(c = Overlay::ShootRaycast(128.0f, player, start, hit, dir)) || !c->GetRigidBody() || !c->GetContainer()) {
        VM::ReturnNil(result);
        return;
    }
    ComponentContainer* cc = c->GetContainer();
    const Mtx_t* w = cc->GetCompMtx();
    const hkVector4 offset(hit.x - w->m[3][0], hit.y - w->m[3][1], hit.z - w->m[3][2], 0.0f);
    // Needs no null test: the ray above succeeds only when viewport 0 exists.
    const Viewport* vp = CameraManager::GetViewPort(0);
    V_t camHit;
    Mtx_MulV(&vp->worldToCam, &hit, &camHit);
    const float zc = camHit.z;
    // Compares the hit with the point on the ray whose distance from the eye equals the hit's
    // depth. For a hit 10 units along the ray at depth 8 the rest length is 2; at the screen
    // centre the two agree and it is 0.
    const V_t far{{start.x + dir.x * -zc - hit.x, start.y + dir.y * -zc - hit.y, start.z + dir.z * -zc - hit.z}};
    const float rest = std::sqrt(far.x * far.x + far.y * far.y + far.z * far.z);
    HavokPhysics::SpringAction* s =
        HavokPhysics::AddSpringAction(c->GetRigidBody(), offset, rest, Num(a + 1), Num(a + 2), zc, player);
    if (!s) {
        VM::ReturnNil(result);
        return;
    }
    o->maCursorLook[player - 1].spring = s;
    // The link runs both ways: through the holder the slot is cleared when the spring is freed, so
    // the slot does not keep a dead pointer.
    s->mppHolder = &o->maCursorLook[player - 1].spring;
    VM::ReturnTable(result, cc->GetKestrelTable());
}

void DDettachSpring(int nargs, int result) {
    const int a = First(nargs);
    Overlay* o = Overlay::mpOverlay;
    const int player = nargs > a ? Int(a) : 0;
    if (o && player >= 1 && player <= Overlay::kChannels && o->maCursorLook[player - 1].spring) {
        auto* s = static_cast<HavokPhysics::SpringAction*>(o->maCursorLook[player - 1].spring);
        // Both links are cut before the spring leaves the world, since the removal may free it.
        // The spring must not be touched after that.
        o->maCursorLook[player - 1].spring = nullptr;
        s->mppHolder = nullptr;
        // the slot is cleared when the world frees the spring, so a spring still held is in it
        if (hkpWorld* world = s->getWorld()) world->removeAction(s);
    }
    VM::ReturnNil(result);
}

void DSetCursorOffScreenCB(int nargs, int result) {
    const int a = First(nargs);
    if (Overlay* o = Overlay::mpOverlay) {
        VM::VMObject* fn = nargs > a && VM::IsFunction(a) ? VM::GetFunction(a) : nullptr;
        // The new function is locked before the old one is let go, which matters when both are the
        // same object. An argument that is not a function just removes the callback.
        if (fn) VM::LockObject(fn);
        if (o->mpCursorOffScreenCB) VM::UnlockObject(o->mpCursorOffScreenCB);
        o->mpCursorOffScreenCB = fn;
    }
    VM::ReturnNil(result);
}

void DMoveCursorPos(int nargs, int result) {
    const int a = First(nargs), n = nargs - a;
    Overlay* o = Overlay::mpOverlay;
    // The arguments are x and y as shares of the screen, the duration, the player and an optional
    // end function. With fewer than four nothing happens.
    const int c = n >= 4 ? Overlay::ChannelOfPlayer(Int(a + 3)) : -1;
    if (o && c >= 0) {
        Overlay::CursorMove& mv = o->mCursorMove;
        const float duration = Num(a + 2);
        const float tx = Num(a) * ORTHO_W, ty = Num(a + 1) * ORTHO_H;
        VM::VMObject* end = n > 4 && VM::IsFunction(a + 4) ? VM::GetFunction(a + 4) : nullptr;
        if (end) VM::LockObject(end);
        // There is one move for all players. Starting another replaces it, and the end function of
        // the replaced move is released without being called.
        if (mv.end) VM::UnlockObject(mv.end);
        mv.slot = c, mv.moving = 1, mv.duration = duration, mv.timer = 0, mv.end = end;
        // no time to move in: the cursor is there at once
        if (duration > 0.0f) {
            // The speed is in screen units per unit of time: from 100 to 300 over a duration of 2
            // gives 100, which Set3DCursorPos multiplies by each step.
            mv.vx = (tx - o->maCursor[c].x) / duration, mv.vy = (ty - o->maCursor[c].y) / duration;
        } else {
            mv.vx = mv.vy = 0;
            // The move still counts as running, so the end function is called by the next
            // UpdateCursorMove and not from here.
            o->maCursor[c].x = tx, o->maCursor[c].y = ty;
        }
    }
    VM::ReturnNil(result);
}

void DSetCursorTexture(int nargs, int result) {
    const int a = First(nargs), n = nargs - a;
    Overlay* o = Overlay::mpOverlay;
    // No arguments restore the descriptor's look. Two set the textures for all players, three to
    // six for the one named third, and a single argument is ignored.
    if (o && n == 0) Overlay::SetDefaultCursorTex(1);
    else if (o && n >= 2 && n <= 6) {
        const OverlayDesc* d = Overlay::SafeDesc();
        const u32 tex = Word(a), clicked = Word(a + 1);
        // The offsets are shared by all cursors, so they change for everyone even when the call
        // names one player. Those not given fall back to the descriptor's, or to 0 without one.
        o->mfCursorOffsetX = n > 3 ? Num(a + 3) : (d ? d->cursorXOffset : 0.0f);
        o->mfCursorOffsetY = n > 4 ? Num(a + 4) : (d ? d->cursorYOffset : 0.0f);
        if (n >= 3) {
            const int p = Int(a + 2);
            if (p >= 1 && p <= Overlay::kChannels) {
                Overlay::CursorLook& look = o->maCursorLook[p - 1];
                look.texture = tex, look.clicked = clicked, look.inner = n > 5 ? Word(a + 5) : 0;
            }
        } else {
            for (Overlay::CursorLook& look : o->maCursorLook)
                look.texture = tex, look.clicked = clicked, look.inner = 0;
        }
    }
    VM::ReturnNil(result);
}
} // namespace

// Appends to the caller's rows and leaves those already there. The handlers have internal linkage,
// so a new one can be reached from elsewhere only once it has a row here.
void OverlayScript_AddCursorFunctions(std::vector<OverlayScriptRow>& rows) {
    rows.push_back({"setcursorenable", DSetCursorEnable});
    rows.push_back({"setcursorcolor", DSetCursorColor});
    rows.push_back({"set3dcursorenable", DSet3DCursorEnable});
    rows.push_back({"set3dcursormesh", DSet3DCursorMesh});
    rows.push_back({"getcursorpos", DGetCursorPos});
    rows.push_back({"getscreenpos", DGetScreenPos});
    rows.push_back({"shootraycast", DShootRaycast});
    rows.push_back({"attachspring", DAttachSpring});
    rows.push_back({"dettachspring", DDettachSpring});
    rows.push_back({"setcursoroffscreencb", DSetCursorOffScreenCB});
    rows.push_back({"movecursorpos", DMoveCursorPos});
    rows.push_back({"setcursortexture", DSetCursorTexture});
}
