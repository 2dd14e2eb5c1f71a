// A physics world with a ground box and the sample figure's skeleton in its bind pose, for ragdolls.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anim/rag_doll.h"
#include "anim/rag_doll_physics.h"
#include "anim/ragdoll_desc.h"
#include "core/crc32.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "physics/havok_physics.h"
#include "tests/anim/anim_fixture.h"
#include "tools/lib/figure_gen.h"
#include "tools/lib/figure_ragdoll_gen.h"

class RagdollWorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HavokPhysics::Create(200, -9.8f);
        world = HavokPhysics::GetWorld();
        ground = new hkpBoxShape(hkVector4(20, 0.5f, 20));
        AddGround();
        for (short& t : boneTable)
            t = -1;
        for (int b = 0; b < skeleton.get()->numBones; ++b)
            boneTable[BoneArray_Bone(skeleton.get(), b)->type] = short(b);
        BoneArray_MakeMtx(skeleton.get(), 0.0f, boneMtx, nullptr, 0);
        PSMTX44Identity(&worldMtx);
        DescMgr::Create(0x80000);
        RagdollDesc_Register();
    }
    void TearDown() override {
        DescMgr::Destroy();
        if (groundBody) groundBody->removeReference();
        ground->removeReference();
        HavokPhysics::Destroy();
    }
    // A fixed ground box whose top is y = 0; it carries the property that spares the limbs of a
    // ragdoll lying on it (a limb's detector finds fixed geometry it sinks into).
    void AddGround() {
        hkpRigidBodyCinfo g;
        g.m_collisionFilterInfo = HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0);
        g.m_shape = ground;
        g.m_position.set(0, -0.5f, 0);
        g.m_motionType = hkpMotion::MOTION_FIXED;
        groundBody = new hkpRigidBody(g);
        groundBody->addProperty(0x773de69d, hkpPropertyValue(1));
        world->addEntity(groundBody);
    }

    RagdollDesc_t* FigureDesc() {
        const std::string text = FigureRagdoll_Xml();
        DescMgr::AddXML(text.data(), int(text.size()), int(Cinder::Crc32("figure.ddf").Value()));
        return static_cast<RagdollDesc_t*>(DescMgr::FindID(int(Cinder::Crc32("figure_ragdoll").Value()),
                                                           int(Cinder::Crc32("ragdoll").Value())));
    }
    std::unique_ptr<RagDoll> Make(RagdollDesc_t* desc, float height = 0.0f,
                                  hkpContactListener* listener = nullptr) {
        worldMtx.m[3][1] = height;
        return std::make_unique<RagDoll>(desc, &worldMtx, skeleton.get(), boneMtx, boneTable, 0, 0, listener);
    }
    // Steps the world and the ragdoll together.
    void Run(RagDoll* r, float seconds, float dt = 1.0f / 60) {
        for (float t = 0; t < seconds - 1e-4f; t += dt) {
            world->stepDeltaTime(dt);
            if (r) r->Update(dt);
        }
    }

    hkpWorld* world = nullptr;
    hkpShape* ground = nullptr;
    hkpRigidBody* groundBody = nullptr;
    LoadedBones skeleton{AnimW_BoneArray(FigureGen_Bones(), FigureGen_Markers())};
    short boneTable[kSkelBoneNumTypes];
    Mtx_t boneMtx[kFigureNumBones];
    Mtx_t worldMtx;
};
