/*
 * Keeps a list of trees and draws each leaf as two crossed quads that sway with a shared clock.
 * Update advances the clock, and TreeMgr::Render queues one callback per tree; the quads are
 * emitted when Tree_RenderCB runs. The list owns its trees: AddTree creates them, RemoveTree and
 * the manager's destructor delete them. Trees with the same texture stay next to each other in the
 * list. Create must come before AddTree, which otherwise returns null.
 */
#include "render/tree_mgr.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/os/os.h"
#include "render/gl/wiigl.h"
#include "render/render_mgr.h"

TreeMgr* TreeMgr::mpMgr = nullptr;

namespace {
// A leaf at height y sways by up to y * y / kSwayDivisor along x and along z.
constexpr float kSwayDivisor = 343.0f;
} // namespace

// ---- TreeBase -------------------------------------------------------------------------------------

TreeBase::TreeBase(const Mtx_t* matrix, const RomTreeParticles* particles)
    : mMtx(*matrix), mpParticles(particles), mFlags(kVisible) {
    // The box starts inside out so that the first particle sets both corners. With no particles it
    // stays that way, which gives a centre of 0, 0, 0 and a radius of about 173205.
    V_t lo{{100000, 100000, 100000}}, hi{{-100000, -100000, -100000}};
    auto extend = [&](float x, float y, float z) {
        lo.x = std::fmin(lo.x, x), lo.y = std::fmin(lo.y, y), lo.z = std::fmin(lo.z, z);
        hi.x = std::fmax(hi.x, x), hi.y = std::fmax(hi.y, y), hi.z = std::fmax(hi.z, z);
    };
    for (u32 i = 0; particles && i < particles->count; ++i) {
        const RomTreeParticle& q = particles->particles[i];
        // Positions are in sixteenths and half sizes in 1/4096 units: a stored x of 24 is 1.5, a
        // halfWidth of 2048 is 0.5. The box uses the particles as stored, without the matrix's
        // rotation or position.
        const float x = q.x / 16.0f, y = q.y / 16.0f, z = q.z / 16.0f;
        const float w = q.halfWidth / 4096.0f, h = q.halfHeight / 4096.0f;
        extend(x, y - h, z - w);
        extend(x, y + h, z + w);
    }
    const V_t half{{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f}};
    // The radius is half the box's diagonal, so the sphere reaches its corners: half sides of 3, 4
    // and 0 give 5.
    mfCullRadius = std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z);
    mvCullCentre = V_t{{lo.x + half.x, lo.y + half.y, lo.z + half.z}};
}

void TreeBase::SetVisible(unsigned int on) {
    if (on)
        mFlags |= kVisible;
    else
        mFlags &= ~kVisible;
}

void TreeBase::Render() {
    // Leaves are cut out by the alpha test instead of blended, so they can write depth and need no
    // sorting. Culling is off because the quads are seen from both sides.
    glAlphaFunc(GX_GREATER, 0.55f);
    glEnable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(1);
    glDisable(GL_CULL_FACE);
    glActiveTexture(0);
    glEnable(GL_TEXTURE_2D);
    const V_t pos = GetPos();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Only the position goes on the matrix stack. The rotation is applied below to the leaf
    // centres alone, so the quads stay parallel to the axes however the tree is turned.
    glTranslatef(pos.x, pos.y, pos.z);
    if (IsVisible() && mpParticles) {
        glBindTexture(8, mpParticles->texture);
        // The clock is wrapped to one period of the cosine, and the one factor serves all leaves,
        // so the tree moves as a whole.
        const float s = std::cos(std::fmod(TreeMgr::Clock(), 6.2831853f)) / kSwayDivisor;
        glBegin(GX_QUADS);
        for (u32 i = 0; i < mpParticles->count; ++i) {
            const RomTreeParticle& p = mpParticles->particles[i];
            const float x = p.x / 16.0f, y = p.y / 16.0f, z = p.z / 16.0f;
            // The shift grows with the square of the height: with the cosine at 1, a leaf at y = 7
            // moves by about 0.14 and one at y = 49 by 7.
            const float lx = x + s * y * y, ly = y, lz = z + s * y * y;
            // the centre turned with the tree (rotation rows of the row-vector matrix)
            const float qx = lx * mMtx.m[0][0] + ly * mMtx.m[1][0] + lz * mMtx.m[2][0];
            const float qy = lx * mMtx.m[0][1] + ly * mMtx.m[1][1] + lz * mMtx.m[2][1];
            const float qz = lx * mMtx.m[0][2] + ly * mMtx.m[1][2] + lz * mMtx.m[2][2];
            const float w = p.halfWidth / 4096.0f, h = p.halfHeight / 4096.0f;
            glColor3f(p.red / 4096.0f, p.green / 4096.0f, p.blue / 4096.0f);
            // The first quad spans x and the second spans z, crossing at the leaf's centre.
            glTexCoord2f(0, 1), glVertex3f(qx - w, qy - h, qz);
            glTexCoord2f(1, 1), glVertex3f(qx + w, qy - h, qz);
            glTexCoord2f(1, 0), glVertex3f(qx + w, qy + h, qz);
            glTexCoord2f(0, 0), glVertex3f(qx - w, qy + h, qz);
            glTexCoord2f(0, 1), glVertex3f(qx, qy - h, qz - w);
            glTexCoord2f(1, 1), glVertex3f(qx, qy - h, qz + w);
            glTexCoord2f(1, 0), glVertex3f(qx, qy + h, qz + w);
            glTexCoord2f(0, 0), glVertex3f(qx, qy + h, qz - w);
        }
        glEnd();
    }
    glPopMatrix();
    // These are fixed values, not the caller's saved state; the depth test and the alpha function
    // stay as set above.
    glEnable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(1);
}

// ---- TreeMgr --------------------------------------------------------------------------------------

void TreeMgr::Create() {
    if (!mpMgr) mpMgr = new TreeMgr();
}

void TreeMgr::Destroy() {
    delete mpMgr;
    mpMgr = nullptr;
}

TreeMgr::~TreeMgr() {
    for (int i = 0; i < mnCount; ++i)
        delete maTrees[i];
}

TreeBase* TreeMgr::AddTree(const Mtx_t* matrix, const RomTreeParticles* particles) {
    if (!mpMgr || !matrix || !particles) return nullptr;
    TreeMgr* m = mpMgr;
    if (m->mnCount >= kMaxTrees) {
        OSReport("TreeMgr::AddTree - the list holds %d trees; the tree is not added\n", kMaxTrees);
        return nullptr;
    }
    // A new tree goes in front of the first one with its texture, or at the end if there is none.
    // With textures A, B, B in the list, another B lands at index 1 and a C at index 3.
    int at = m->mnCount;
    for (int i = 0; i < m->mnCount; ++i)
        if (m->maTrees[i]->GetParticles()->texture == particles->texture) {
            at = i;
            break;
        }
    TreeBase* t = new TreeBase(matrix, particles);
    // Moving from the end down copies each pointer before its slot is overwritten.
    for (int i = m->mnCount; i > at; --i)
        m->maTrees[i] = m->maTrees[i - 1];
    m->maTrees[at] = t;
    ++m->mnCount;
    return t;
}

void TreeMgr::RemoveTree(TreeBase* tree) {
    if (!mpMgr || !tree) return;
    TreeMgr* m = mpMgr;
    for (int i = 0; i < m->mnCount; ++i)
        if (m->maTrees[i] == tree) {
            delete tree;
            // Closing the gap in order, instead of moving the last tree into it, keeps equal
            // textures adjacent.
            for (int k = i; k + 1 < m->mnCount; ++k)
                m->maTrees[k] = m->maTrees[k + 1];
            m->maTrees[--m->mnCount] = nullptr;
            return;
        }
}

void TreeMgr::Update(float dt) {
    if (mpMgr) mpMgr->mfClock += dt;
}

void TreeMgr::Render() {
    if (!mpMgr) return;
    for (int i = 0; i < mpMgr->mnCount; ++i) {
        const V_t pos = mpMgr->maTrees[i]->GetPos();
        RenderObj_AddCB(3, 0, Tree_RenderCB, mpMgr->maTrees[i], &pos, 0.0f);
    }
}

void TreeMgr::Tree_RenderCB(void* tree) {
    // a tree removed since it was queued is no longer in the list
    if (!mpMgr || !tree) return;
    // The pointer is only compared until a match is found, so a tree that has left the list is not
    // dereferenced.
    for (int i = 0; i < mpMgr->mnCount; ++i)
        if (mpMgr->maTrees[i] == tree) {
            static_cast<TreeBase*>(tree)->Render();
            return;
        }
}
