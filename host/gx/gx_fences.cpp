// Fences of the layer (frames in flight, the streaming ring, settling). Mesa's software renderer
// (llvmpipe 22) frees a fence with its last reference, and a rasteriser thread that signals a fence
// may still be unlocking the fence's mutex after a wait or poll already saw it signalled (its waits
// poll first too): a fence freed then is written into after it was freed (a rare "corrupted
// double-linked list" abort under load). The threads take the scenes in the order they were handed
// over and signal each before the next, so once a later fence is seen signalled every thread is past
// the earlier ones: only then may an earlier fence go. A fence made here is deleted only then.
//
// Mesa's sync object itself lets go of the renderer's fence as soon as a wait sees it signalled, and
// llvmpipe keeps its own reference only on the fence of the latest scene handed over (an earlier
// scene's fence goes as soon as a poll sees it signalled when a new scene begins). So with the
// renderer's threads the layer settles instead of keeping frames in flight: settling hands what was
// drawn over with two syncs on the same fence, waits with one and holds the fence with the other until
// the next settling has seen its own fence signalled. Between two settlings a GL call hands over at
// most one scene, the latest, which llvmpipe holds until the settling after it holds it in turn.
#include <algorithm>
#include <vector>

#include "host/gx/gx_host.h"
#include "host/gx/gx_internal.h"

namespace {
struct Made {
    GLsync sync;
    u64 serial;
};
u64 sSerial = 0;
HostVector<Made>* sLive;     // made, not yet seen signalled
HostVector<Made>* sRetired;  // seen signalled, waiting for a later one
u64 sLatestSeen = 0;         // the serial of the latest fence seen signalled
bool sSettling = false;
GLsync sHeld = nullptr; // never waited for: holds the latest settled fence

HostVector<Made>& Live() {
    if (!sLive) sLive = HostNew<HostVector<Made>>();
    return *sLive;
}
HostVector<Made>& Retired() {
    if (!sRetired) sRetired = HostNew<HostVector<Made>>();
    return *sRetired;
}
} // namespace

GLsync GXFence_Make() {
    GLsync s = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (s) Live().push_back({s, ++sSerial});
    return s;
}

void GXFence_Wait(GLsync s) {
    if (!s) return;
    for (;;) {
        const GLenum r = glClientWaitSync(s, GL_SYNC_FLUSH_COMMANDS_BIT, 100000000u);
        if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED || r == GL_WAIT_FAILED) return;
    }
}

void GXFence_Done(GLsync s) {
    if (!s) return;
    HostVector<Made>& live = Live();
    auto it = std::find_if(live.begin(), live.end(), [&](const Made& m) { return m.sync == s; });
    if (it == live.end()) return;
    const Made done = *it;
    live.erase(it);
    sLatestSeen = std::max(sLatestSeen, done.serial);
    HostVector<Made>& retired = Retired();
    retired.push_back(done);
    for (auto r = retired.begin(); r != retired.end();) {
        if (r->serial < sLatestSeen) {
            glDeleteSync(r->sync);
            r = retired.erase(r);
        } else {
            ++r;
        }
    }
}

u32 GXFence_Kept() {
    return u32(Live().size() + Retired().size() + (sHeld ? 1 : 0));
}

void GXFence_Forget() {
    Live().clear();
    Retired().clear();
    sLatestSeen = 0;
    sHeld = nullptr;
}

void GXFence_SetSettling(bool on) {
    sSettling = on;
}

bool GXFence_Settling() {
    return sSettling;
}

void GXHost_SettleRenderer() {
    GXFence_Settle();
}

void GXFence_Settle() {
    if (!sSettling) return;
    GXRendererWait w;
    // the second sync hands nothing over: both are on the fence of what the first handed over
    const GLsync hold = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    const GLsync wait = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!hold || !wait) {
        glFinish();
        if (hold) glDeleteSync(hold);
        if (wait) glDeleteSync(wait);
        return;
    }
    GXFence_Wait(wait);
    glDeleteSync(wait);
    // every renderer thread is past the fence held before
    if (sHeld) glDeleteSync(sHeld);
    sHeld = hold;
}
