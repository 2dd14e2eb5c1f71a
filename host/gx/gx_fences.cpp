// Fences of the layer (frames in flight, the streaming ring, settling). Mesa's software renderer
// (llvmpipe 22) frees a fence when its last reference goes, and a rasteriser thread that signals a
// fence may still be unlocking the fence's mutex after a wait or poll already saw it signalled (its
// waits poll first too): a fence deleted as soon as it was seen signalled could be freed under that
// thread, which then wrote into freed C heap (a rare "corrupted double-linked list" abort under load,
// mostly on a busy single core). The threads take the scenes in the order they were handed over and
// signal each before the next, so once a later fence is seen signalled every thread is past the
// earlier ones: a signalled fence is deleted only then.
//
// llvmpipe holds its own scenes' fences the same way only for the latest scene handed over; an earlier
// one it frees as soon as a poll sees it signalled. Settling keeps every scene covered: it hands what
// was drawn over with a fence of the layer's (which holds that scene's fence) and waits for it, so the
// GL call after it that hands over a scene on its own leaves at most that one behind, the latest, and
// the settling after the call holds it in turn.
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
std::vector<Made>* sLive;    // made, not yet seen signalled
std::vector<Made>* sRetired; // seen signalled, waiting for a later one
u64 sLatestSeen = 0;         // the serial of the latest fence seen signalled
bool sSettling = false;

std::vector<Made>& Live() {
    if (!sLive) sLive = new std::vector<Made>();
    return *sLive;
}
std::vector<Made>& Retired() {
    if (!sRetired) sRetired = new std::vector<Made>();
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
    std::vector<Made>& live = Live();
    auto it = std::find_if(live.begin(), live.end(), [&](const Made& m) { return m.sync == s; });
    if (it == live.end()) return;
    const Made done = *it;
    live.erase(it);
    sLatestSeen = std::max(sLatestSeen, done.serial);
    std::vector<Made>& retired = Retired();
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
    return u32(Live().size() + Retired().size());
}

void GXFence_Forget() {
    Live().clear();
    Retired().clear();
    sLatestSeen = 0;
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
    const GLsync s = GXFence_Make();
    GXFence_Wait(s);
    GXFence_Done(s);
}
