// The follow camera over a small physics world: its defaults and descriptor handling, the chain kept
// behind a walking person, walls behind and between, the camera-transparent pane, the fade list with
// its cap, objects destroyed while faded or by a fade message, and the restart that fades all back in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "core/crc32.h"
#include "core/components/component_container.h"
#include "core/components/component_container_mgr.h"
#include "core/heap.h"
#include "core/matrix.h"
#include "core/ptr32.h"
#include "core/script/desc_mgr.h"
#include "host/physkit/physkit.h"
#include "physics/havok_physics.h"
#include "physics/material_properties_component.h"
#include "physics/physical_base_component.h"
#include "player/ballnchain_camera.h"
#include "player/camera_descs.h"
#include "player/camera_target.h"
#include "core/input/input.h"
#include "character/player_input.h"
#include "player/player_mgr.h"
#include "render/cam.h"
#include "tests/player/camera_fixture.h"
#include "tests/support/report_capture.h"
#include "tools/lib/desc_writer.h"

namespace {
constexpr float kDt = 1.0f / 30;
constexpr float kPi = 3.14159265f;

// A fixed box in the world, owned by a physical component of its own object. Its messages are
// logged and may run a hook.
class Wall : public PhysicalBaseComponent {
  public:
    explicit Wall(ComponentContainer* c) : PhysicalBaseComponent(0, c) {}
    ~Wall() override {
        if (body) {
            if (body->getWorld()) body->getWorld()->removeEntity(body);
            body->removeReference();
        }
    }
    hkpRigidBody* GetRigidBody() const override { return body; }
    void Message(int msg) override {
        msgs.push_back(u32(msg));
        if (hook) hook(u32(msg));
    }
    hkpRigidBody* body = nullptr;
    std::vector<u32> msgs;
    std::function<void(u32)> hook;
};

struct MaterialTableMem {
    MaterialTable* t;
    MaterialTableMem() {
        t = static_cast<MaterialTable*>(_Mem_AllocAlign(4 + 16, ALIGN_8));
        t->count = 1;
        t->records[0] = {Cinder::Crc32("camera").Value(), Cinder::Crc32("ignore_collision").Value(), 0, 1};
    }
    ~MaterialTableMem() { Mem_Free(t); }
};

class Box : public ComponentContainer {
  public:
    Box(const Mtx_t* m, bool glass)
        : ComponentContainer(m, nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0), wall(this) {
        if (glass) {
            params.materialproperties = Ptr32_Pack(table.t);
            material = std::make_unique<MaterialPropertiesComponent>(0, this, &params);
        }
    }
    u32 GetNumComponents() override { return material ? 2 : 1; }
    Component* GetComponent(unsigned i) override {
        return i == 0 ? static_cast<Component*>(&wall) : material.get();
    }
    int FadeOuts() const { return Count(BallNChainCamera::kFadeOutMsg); }
    int FadeIns() const { return Count(BallNChainCamera::kFadeInMsg); }
    int Count(u32 msg) const {
        int n = 0;
        for (u32 m : wall.msgs)
            n += m == msg;
        return n;
    }

    Wall wall;
    MaterialTableMem table;
    MaterialPropertiesParams params{};
    std::unique_ptr<MaterialPropertiesComponent> material;
};

class BallNChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DescMgr::Create(0x40000);
        BaseCamDesc_Register();
        BallNChainCamDesc_Register();
        HavokPhysics::Create(1000, -9.8f);
        PlayerMgr::SetCameraTarget(0, &person);
    }
    void TearDown() override {
        cam.reset();
        boxes.clear();
        PlayerMgr::SetCameraTarget(0, nullptr);
        HavokPhysics::Destroy();
        DescMgr::Destroy();
    }
    // A box of half extents h at c; glass lets the camera through.
    Box* AddBox(V_t c, V_t h, bool glass = false) {
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][0] = c.x, m.m[3][1] = c.y, m.m[3][2] = c.z;
        auto box = std::make_unique<Box>(&m, glass);
        auto* shape = new hkpBoxShape(hkVector4(h.x, h.y, h.z), 0);
        box->wall.body = HavokPhysics::CreateRigidBody(shape, &m, LAYER_STATIC, hkpMotion::MOTION_FIXED,
                                                       nullptr, nullptr, nullptr);
        shape->removeReference();
        HavokPhysics::SetObjectComponent(box->wall.body, &box->wall);
        HavokPhysics::GetWorld()->addEntity(box->wall.body);
        boxes.push_back(std::move(box));
        return boxes.back().get();
    }
    // A flat ground of triangles at height 0, one body per square cell of the side given (as the
    // streamed city's cells), n by n cells round the origin.
    void AddGround(float side, int n) {
        for (int ci = 0; ci < n; ++ci)
            for (int cj = 0; cj < n; ++cj) {
                const float x0 = (ci - n / 2.0f) * side, z0 = (cj - n / 2.0f) * side;
                auto verts = std::make_unique<std::vector<float>>();
                auto tris = std::make_unique<std::vector<u16>>();
                for (int q = 0; q < 4; ++q) { // two triangles per quarter
                    const float qx = x0 + (q % 2) * side / 2, qz = z0 + (q / 2) * side / 2, h = side / 2;
                    const u16 b = u16(verts->size() / 3);
                    for (float v : {qx, 0.0f, qz, qx + h, 0.0f, qz, qx + h, 0.0f, qz + h, qx, 0.0f, qz + h})
                        verts->push_back(v);
                    for (u16 t : {u16(b), u16(b + 2), u16(b + 1), u16(b), u16(b + 3), u16(b + 2)})
                        tris->push_back(t);
                }
                auto* mesh = new hkpExtendedMeshShape();
                hkpExtendedMeshShape::TrianglesSubpart part;
                part.m_vertexBase = verts->data();
                part.m_numVertices = int(verts->size() / 3);
                part.m_indexBase = tris->data();
                part.m_numTriangleShapes = int(tris->size() / 3);
                mesh->addTrianglesSubpart(part);
                Mtx_t m;
                PSMTX44Identity(&m);
                auto box = std::make_unique<Box>(&m, false);
                box->wall.body = HavokPhysics::CreateRigidBody(
                    mesh, &m, LAYER_STATIC, hkpMotion::MOTION_FIXED, nullptr, nullptr, nullptr);
                mesh->removeReference();
                HavokPhysics::SetObjectComponent(box->wall.body, &box->wall);
                HavokPhysics::GetWorld()->addEntity(box->wall.body);
                boxes.push_back(std::move(box));
                groundData.push_back(std::move(verts));
                groundIndices.push_back(std::move(tris));
            }
    }
    void Remove(Box* b) {
        for (auto& p : boxes)
            if (p.get() == b) p.reset();
    }
    void Make() {
        cam = std::make_unique<BallNChainCamera>();
        cam->SetPlayerMtx(&person.m);
    }
    // The person walks along +z at 1 unit per frame for n frames.
    void Walk(int n, float step = 0.1f) {
        for (int i = 0; i < n; ++i) {
            person.m.m[3][2] += step;
            cam->SetPlayerMtx(&person.m);
            cam->Update(nullptr, kDt);
        }
    }
    void Stand(int n) {
        for (int i = 0; i < n; ++i)
            cam->Update(nullptr, kDt);
    }
    float Distance() const {
        V_t L = person.Pos();
        L.y += cam->GetLookAtYOffset();
        const V_t& e = cam->GetChainEnd();
        return std::sqrt((e.x - L.x) * (e.x - L.x) + (e.y - L.y) * (e.y - L.y) + (e.z - L.z) * (e.z - L.z));
    }

    CameraPerson person;
    std::unique_ptr<BallNChainCamera> cam;
    std::vector<std::unique_ptr<Box>> boxes;
    std::vector<std::unique_ptr<std::vector<float>>> groundData;
    std::vector<std::unique_ptr<std::vector<u16>>> groundIndices;
};

TEST_F(BallNChainTest, WithoutItsDescriptorTheDefaultsAreUsedAndAnUnknownChangeIsRefused) {
    Make(); // "ballnchaincamera" is not loaded: reported, the table's defaults
    ASSERT_NE(cam->GetDesc(), nullptr);
    EXPECT_FLOAT_EQ(cam->GetDesc()->mindist, 8);
    EXPECT_NEAR(cam->GetRestPitch(), std::atan(1.5f / 8), 1e-5f);
    EXPECT_EQ(cam->ChangeDescriptor(int(Cinder::Crc32("nosuchcamera").Value())), 0);
    EXPECT_FLOAT_EQ(cam->GetDesc()->mindist, 8);
    // the look-at height sinks from desiredYoffset to lookatYoffset at distspeed: 0.375 s
    Stand(11);
    EXPECT_GT(cam->GetLookAtYOffset(), 1.5f);
    Stand(1);
    EXPECT_FLOAT_EQ(cam->GetLookAtYOffset(), 1.5f);
}

TEST_F(BallNChainTest, ADescriptorChangeBlendsToTheNewChainLength) {
    const std::string doc = R"(<descriptors><ballnchaincamera name="ballnchaincamera"/>
        <ballnchaincamera name="far"><settings mindist="12" cameraradius="0.25"/></ballnchaincamera></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 2);
    Make();
    Stand(20);
    const hkpShape* before = cam->GetPhantom()->getShape();
    ASSERT_EQ(cam->ChangeDescriptor(int(Cinder::Crc32("far").Value())), 1);
    EXPECT_NE(cam->GetPhantom()->getShape(), before);
    EXPECT_TRUE(cam->GetFlags() & BallNChainCamera::FLAG_BLEND);
    Stand(120);
    EXPECT_FALSE(cam->GetFlags() & BallNChainCamera::FLAG_BLEND);
    EXPECT_NEAR(Distance(), 12, 0.05f);
}

// Values that are not numbers (NaN, infinities) would black the picture out: each is reported with the
// descriptor when it is loaded and takes its default, seen at construction and through changedesc.
TEST_F(BallNChainTest, DescriptorValuesThatAreNotFiniteNumbersAreReportedAndTakeTheirDefaults) {
    const std::string doc = R"(<descriptors>
        <ballnchaincamera name="ballnchaincamera"><settings mindist="nan" movefactor="0.2" cameraradius="inf"/>
        </ballnchaincamera>
        <ballnchaincamera name="low"><settings lookatYoffset="-inf" desiredYoffset="1" maxvertangle="nan"/>
        </ballnchaincamera></descriptors>)";
    {
        ReportCapture reports; // the loader refuses them, naming the descriptor and the row
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 2);
        for (const char* what :
             {"\"ballnchaincamera\" \"ballnchaincamera\": \"mindist\" is not a finite number",
              "\"ballnchaincamera\": \"cameraradius\" is not a finite number",
              "\"low\": \"lookatYoffset\" is not a finite number",
              "\"low\": \"maxvertangle\" is not a finite number"})
            EXPECT_NE(gReports.find(what), std::string::npos) << what << "\n" << gReports;
    }
    Make();
    EXPECT_FLOAT_EQ(cam->GetDesc()->mindist, 8);
    EXPECT_FLOAT_EQ(cam->GetDesc()->cameraradius, 0.5f);
    EXPECT_FLOAT_EQ(cam->GetDesc()->movefactor, 0.2f) << "the good values stay";
    ASSERT_EQ(cam->ChangeDescriptor(int(Cinder::Crc32("low").Value())), 1);
    EXPECT_FLOAT_EQ(cam->GetDesc()->lookatYoffset, 1.5f);
    EXPECT_FLOAT_EQ(cam->GetDesc()->maxvertangle, 1.2217305f);
    Stand(60);
    const Mtx_t& m = cam->GetCamera()->mtx;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE(std::isfinite(m.m[r][c])) << "camera row " << r;
    EXPECT_NEAR(Distance(), 8, 0.05f);
}

// A finite number far past a camera row's range (a chain of -3e38) is refused like one that is not
// finite, from text and from binary files alike: reported with the descriptor and the row, the row's
// default taken. The range takes in the row's default (the sample disc's pitch of 165 degrees stays).
TEST_F(BallNChainTest, ValuesFarPastTheRowsRangesAreReportedAndTakeTheirDefaults) {
    const std::string doc = R"(<descriptors>
        <ballnchaincamera name="far"><settings mindist="-3e38" cameraradius="1e30" movefactor="0.2"
                                               minvertangle="-120"/></ballnchaincamera>
        <basecamera name="wide"><settings fov="1e9" near="2"/></basecamera></descriptors>)";
    {
        ReportCapture reports;
        ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 2);
        for (const char* what : {"\"ballnchaincamera\" \"far\": \"mindist\" is -3e+38, outside 1 .. 50",
                                 "\"ballnchaincamera\" \"far\": \"cameraradius\" is 1e+30",
                                 "\"ballnchaincamera\" \"far\": \"minvertangle\" is -2.0944",
                                 "\"basecamera\" \"wide\": \"fov\" is 1e+09"})
            EXPECT_NE(gReports.find(what), std::string::npos) << what << "\n" << gReports;
        EXPECT_EQ(gReports.find("movefactor"), std::string::npos) << gReports;
        EXPECT_EQ(gReports.find("near"), std::string::npos) << gReports;
    }
    const BaseCamDesc* wide = BaseCamDesc_Find("wide");
    EXPECT_FLOAT_EQ(wide->fov, 45);
    EXPECT_FLOAT_EQ(wide->near, 2);

    // The same in a binary file.
    BallNChainCamDesc far = *BallNChainCamDesc_Defaults();
    far.mindist = -3e38f;
    far.distspeed = 1e9f;
    far.lookatYoffset = 2;
    const DescMgr::DescType* t = DescMgr::FindType(int(Cinder::Crc32("ballnchaincamera").Value()));
    ASSERT_NE(t, nullptr);
    DescBinaryWriter b;
    b.AddRecord(Cinder::Crc32("farbin").Value(), t->typeId, &far, sizeof far, t->entries, t->entryCount);
    const std::vector<uint8_t> image = b.Take();
    {
        ReportCapture reports;
        ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(image.data()), int(image.size()), 2), 1);
        for (const char* what : {"\"mindist\" is -3e+38", "\"distspeed\" is 1e+09"})
            EXPECT_NE(gReports.find(what), std::string::npos) << what << "\n" << gReports;
        char record[64];
        std::snprintf(record, sizeof record, "\"ballnchaincamera\" %08x of file 00000002",
                      Cinder::Crc32("farbin").Value());
        EXPECT_NE(gReports.find(record), std::string::npos) << gReports;
    }

    Make();
    for (const char* name : {"far", "farbin"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(cam->ChangeDescriptor(int(Cinder::Crc32(name).Value())), 1);
        const BallNChainCamDesc* d = cam->GetDesc();
        EXPECT_FLOAT_EQ(d->mindist, 8);
        EXPECT_FLOAT_EQ(d->cameraradius, 0.5f);
        EXPECT_FLOAT_EQ(d->distspeed, 4);
        EXPECT_FLOAT_EQ(d->minvertangle, -0.43633232f);
        Stand(60);
        const Mtx_t& m = cam->GetCamera()->mtx;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_TRUE(std::isfinite(m.m[r][c])) << "camera row " << r;
        EXPECT_NEAR(Distance(), 8, 0.05f);
    }

    CamFPSDesc_Register();
    const std::string fps = R"(<camerafps name="fps"><settings minpitch="15" maxpitch="165"/></camerafps>)";
    ReportCapture reports;
    ASSERT_EQ(DescMgr::AddXML(fps.data(), int(fps.size()), 3), 1);
    EXPECT_EQ(gReports.find("maxpitch"), std::string::npos) << gReports;
}

// changedesc reads a follow camera's record: a descriptor of another type with that name is refused.
TEST_F(BallNChainTest, ADescriptorChangeToAnotherTypeIsRefused) {
    const std::string doc = R"(<descriptors><ballnchaincamera name="ballnchaincamera"/>
        <basecamera name="bc"><settings fov="45" near="1"/></basecamera></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 2);
    Make();
    const BallNChainCamDesc* before = cam->GetDesc();
    ReportCapture reports;
    EXPECT_EQ(cam->ChangeDescriptor(int(Cinder::Crc32("bc").Value())), 0);
    EXPECT_NE(gReports.find("not a \"ballnchaincamera\" descriptor"), std::string::npos) << gReports;
    EXPECT_EQ(cam->GetDesc(), before);
    EXPECT_FALSE(cam->GetFlags() & BallNChainCamera::FLAG_BLEND);
}

// A mission's descriptor file holds a closer camera for a section; changedesc switches to it and the
// script unloads the file again (its records freed), then another file is read, often into that memory:
// the camera goes on at the section's values, never at the next file's.
TEST_F(BallNChainTest, AFileUnloadedUnderTheCamerasRecordLeavesTheCameraAsItWas) {
    const std::string base = R"(<descriptors><ballnchaincamera name="ballnchaincamera"/></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(base.data(), int(base.size()), 1), 1);
    const std::string section =
        R"(<descriptors><ballnchaincamera name="tight"><settings mindist="4"/></ballnchaincamera></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(section.data(), int(section.size()), 2), 1);
    Make();
    ASSERT_EQ(cam->ChangeDescriptor(int(Cinder::Crc32("tight").Value())), 1);
    Stand(30);
    ASSERT_FLOAT_EQ(cam->GetDesc()->mindist, 4);
    DescMgr::FlushFile(2); // as mission:unloaddesc does
    ASSERT_EQ(DescMgr::FindID(int(Cinder::Crc32("tight").Value()), -1), nullptr);
    const std::string next = R"(<descriptors><ballnchaincamera name="wide"><settings mindist="40" distspeed="9"/>
        </ballnchaincamera></descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(next.data(), int(next.size()), 3), 1);
    Stand(60);
    EXPECT_FLOAT_EQ(cam->GetDesc()->mindist, 4);
    EXPECT_NE(static_cast<const void*>(cam->GetDesc()), DescMgr::FindID(int(Cinder::Crc32("wide").Value()), -1));
    EXPECT_NEAR(Distance(), 4, 0.05f);
}

TEST_F(BallNChainTest, TheChainFollowsBehindAtItsLengthAndTheEyeTrails) {
    Make();
    Stand(12);
    Walk(60);
    EXPECT_NEAR(Distance(), 8, 1e-3f);
    EXPECT_LT(cam->GetChainEnd().z, person.Pos().z - 7.5f);
    EXPECT_NEAR(cam->GetPitch(), cam->GetRestPitch(), 1e-3f);
    // the eye lags behind the chain end while the person walks, and catches up at rest
    EXPECT_LT(cam->GetPos().z, cam->GetChainEnd().z);
    Stand(30);
    EXPECT_NEAR(cam->GetPos().z, cam->GetChainEnd().z, 1e-3f);
    // the camera object looks from the eye to the look-at point (its back axis points at the eye)
    const Mtx_t& m = cam->GetCamera()->mtx;
    EXPECT_LT(m.m[2][2], 0);
    EXPECT_FLOAT_EQ(m.m[3][2], cam->GetPos().z);
}

TEST_F(BallNChainTest, TheStickAimsThePitchOnlyWhileMinusIsHeld) {
    Make();
    Stand(12);
    Input* in = Input_New(INPUT_TYPE_NUNCHUK, 0);
    ASSERT_NE(in, nullptr);
    PlayerInput pi;
    pi.mpInput = in;
    float axes[4] = {};
    auto step = [&](u32 buttons, float angle, float magnitude, int frames) {
        for (int i = 0; i < frames; ++i) {
            Input_Update(in, 1, kDt, axes, nullptr, buttons, nullptr, angle, magnitude, 0, 0);
            pi.Update(kDt);
            cam->Update(&pi, kDt);
        }
    };
    const float rest = cam->GetRestPitch(), top = cam->GetDesc()->maxvertangle;
    // stick up without the button: nothing
    step(0, kPi / 2, 1, 30);
    EXPECT_NEAR(cam->GetPitch(), rest, 1e-4f);
    // held: the pitch climbs toward maxvertangle at vertrotspeed, the heading stays
    const float heading = std::atan2(cam->GetChainEnd().x, cam->GetChainEnd().z);
    step(INPUT_BTN_MINUS, kPi / 2, 1, 30);
    EXPECT_NEAR(cam->GetPitch(), rest + 0.5f, 0.02f);
    step(INPUT_BTN_MINUS, kPi / 2, 1, 90);
    EXPECT_NEAR(cam->GetPitch(), top, 0.02f);
    EXPECT_NEAR(std::atan2(cam->GetChainEnd().x, cam->GetChainEnd().z), heading, 1e-3f);
    // released: back to the rest pitch
    step(0, 0, 0, 120);
    EXPECT_NEAR(cam->GetPitch(), rest, 1e-3f);
    Input_Delete(in);
}

TEST_F(BallNChainTest, AWallBehindStopsTheChainEndInFrontOfIt) {
    Make();
    Stand(12);
    // a wall 5 behind the person, across the way: the person walks back toward it
    AddBox(V_t{{0, 2, -5}}, V_t{{10, 4, 0.5f}});
    for (int i = 0; i < 40; ++i) {
        person.m.m[3][2] += 0.05f; // the person stays in front of the wall
        cam->SetPlayerMtx(&person.m);
        cam->Update(nullptr, kDt);
        EXPECT_GT(cam->GetChainEnd().z, -4.5f + cam->GetDesc()->cameraradius - 0.05f) << "frame " << i;
    }
    EXPECT_LT(Distance(), 8);
    // the wall goes: the chain grows back at distspeed, never beyond mindist
    Remove(boxes[0].get());
    Stand(90);
    EXPECT_NEAR(Distance(), 8, 1e-3f);
}

// A camera radius of 0 (its row allows it) sweeps a point: a wall behind still stops the chain end, now on
// the wall, and nothing is reported frame after frame.
TEST_F(BallNChainTest, ACameraRadiusOf0SweepsAPointThatAWallBehindStops) {
    const std::string doc =
        R"(<descriptors><ballnchaincamera name="ballnchaincamera"><settings cameraradius="0"/></ballnchaincamera>
           </descriptors>)";
    ASSERT_EQ(DescMgr::AddXML(doc.data(), int(doc.size()), 1), 1);
    ReportCapture reports;
    Make();
    Stand(12);
    AddBox(V_t{{0, 2, -5}}, V_t{{10, 4, 0.5f}}); // its face toward the person at z = -4.5
    for (int i = 0; i < 40; ++i) {
        person.m.m[3][2] += 0.05f;
        cam->SetPlayerMtx(&person.m);
        cam->Update(nullptr, kDt);
        EXPECT_GT(cam->GetChainEnd().z, -4.5f - 0.05f) << "frame " << i;
    }
    EXPECT_LT(Distance(), 8);
    EXPECT_EQ(gReports.find("not convex"), std::string::npos) << gReports;
    EXPECT_EQ(gReports.find("sphere radius"), std::string::npos) << gReports;
}

// Backing toward a wall behind the camera (a car reversing into it), the person squeezes the chain
// end against the wall: it comes down the wall at the chain's pitch and never ends over the person
// looking straight down.
TEST_F(BallNChainTest, SqueezedAgainstAWallBehindTheChainEndKeepsItsPitch) {
    Make();
    Stand(12);
    AddBox(V_t{{0, 2, -5}}, V_t{{10, 4, 0.5f}}); // its face at z -4.5
    float steepest = 0;
    for (int i = 0; i < 60; ++i) {
        if (i < 30) person.m.m[3][2] -= 0.1f; // back to z -3
        cam->SetPlayerMtx(&person.m);
        cam->Update(nullptr, kDt);
        V_t L = person.Pos();
        L.y += cam->GetLookAtYOffset();
        const V_t& e = cam->GetChainEnd();
        const float run = std::sqrt((e.x - L.x) * (e.x - L.x) + (e.z - L.z) * (e.z - L.z));
        steepest = std::max(steepest, std::atan2(e.y - L.y, run));
        EXPECT_GT(e.z, -4.5f + cam->GetDesc()->cameraradius - 0.05f) << "frame " << i;
    }
    EXPECT_LT(Distance(), 2.0f) << "squeezed";
    EXPECT_LT(steepest, 0.5f) << "under 30 degrees, near the rest pitch (atan(1.5 / 8)), not looking down";
}

TEST_F(BallNChainTest, AnObjectBetweenIsFadedWhileItStandsBetweenAndFadedBackIn) {
    Make();
    Stand(12);
    Box* box = AddBox(V_t{{0, 2, -4}}, V_t{{0.5f, 0.5f, 0.5f}}, true);
    Stand(1);
    EXPECT_EQ(box->FadeOuts(), 1);
    Stand(5);
    EXPECT_EQ(box->FadeOuts(), 1) << "once while it stays between";
    EXPECT_EQ(cam->GetFadeCount(), 1);
    // the person steps aside: the line of sight is clear again
    person.m.m[3][0] = 6;
    cam->SetPlayerMtx(&person.m);
    Stand(30);
    EXPECT_EQ(box->FadeIns(), 1);
    EXPECT_EQ(cam->GetFadeCount(), 0);
}

TEST_F(BallNChainTest, ASolidBoxBetweenIsFadedAndTheChainEndNeverEntersIt) {
    Make();
    Stand(12);
    Box* box = AddBox(V_t{{0, 2, -3.5f}}, V_t{{1, 1, 1}});
    for (int i = 0; i < 60; ++i) {
        Walk(1, 0.02f);
        const V_t& e = cam->GetChainEnd();
        EXPECT_TRUE(std::fabs(e.x) > 1 || std::fabs(e.y - 2) > 1 || std::fabs(e.z + 3.5f) > 1)
            << "frame " << i;
    }
    EXPECT_GE(box->FadeOuts(), 1);
}

// Bodies that belong to no object are passed over by every sweep, however many the sweep meets: a
// thin wall behind them on the line of sight is still touched (faded) and the chain end still jumps to
// the person's side of it.
TEST_F(BallNChainTest, AnyNumberOfBodiesWithoutAnObjectHideNoWallBehindThem) {
    for (const int bare : {0, 7, 8, 12}) {
        Make();
        Stand(12);
        Box* wall = AddBox(V_t{{0, 2, -3}}, V_t{{6, 6, 0.05f}});
        std::vector<hkpRigidBody*> bodies;
        for (int i = 0; i < bare; ++i) {
            auto* shape = new hkpBoxShape(hkVector4(6, 6, 0.02f), 0);
            Mtx_t m;
            PSMTX44Identity(&m);
            m.m[3][1] = 2, m.m[3][2] = -6.6f + 0.25f * float(i);
            bodies.push_back(HavokPhysics::CreateRigidBody(shape, &m, LAYER_STATIC, hkpMotion::MOTION_FIXED,
                                                           nullptr, nullptr, nullptr));
            shape->removeReference();
            HavokPhysics::GetWorld()->addEntity(bodies.back());
        }
        Stand(1);
        EXPECT_EQ(wall->FadeOuts(), 1) << bare << " bodies: the wall on the line of sight is faded";
        EXPECT_GT(cam->GetChainEnd().z, -3.0f) << bare << " bodies: the chain end on the person's side";
        for (hkpRigidBody* b : bodies) {
            HavokPhysics::GetWorld()->removeEntity(b);
            b->removeReference();
        }
        cam.reset();
        Remove(wall);
    }
}

TEST_F(BallNChainTest, AGlassPaneIsPassedAndFaded) {
    Make();
    Stand(12);
    Box* pane = AddBox(V_t{{0, 1.5f, -3}}, V_t{{4, 4, 0.05f}}, true);
    Walk(30);
    EXPECT_NEAR(Distance(), 8, 1e-3f) << "the camera goes through";
    EXPECT_GE(pane->FadeOuts(), 1);
}

TEST_F(BallNChainTest, AtMostSevenObjectsAreFadedAtOnce) {
    Make();
    Stand(12);
    std::vector<Box*> row;
    for (int i = 0; i < 9; ++i)
        row.push_back(AddBox(V_t{{0, 2.0f, -1.5f - 0.6f * i}}, V_t{{0.2f, 0.2f, 0.2f}}, true));
    Stand(2);
    EXPECT_EQ(cam->GetFadeCount(), BallNChainCamera::kMaxFade - 1);
    int faded = 0;
    for (Box* b : row)
        faded += b->FadeOuts();
    EXPECT_EQ(faded, BallNChainCamera::kMaxFade - 1);
}

TEST_F(BallNChainTest, ObjectsDestroyedWhileFadedOrByAFadeMessageLeaveTheList) {
    Make();
    Stand(12);
    Box* a = AddBox(V_t{{0, 2.0f, -2}}, V_t{{0.2f, 0.2f, 0.2f}}, true);
    Box* b = AddBox(V_t{{0, 2.1f, -3}}, V_t{{0.2f, 0.2f, 0.2f}}, true);
    Box* c = AddBox(V_t{{0, 2.2f, -4}}, V_t{{0.2f, 0.2f, 0.2f}}, true);
    // a's fade-out deletes b, the next object listed
    a->wall.hook = [&](u32 msg) {
        if (msg == BallNChainCamera::kFadeOutMsg) Remove(b);
    };
    Stand(1);
    EXPECT_EQ(cam->GetFadeCount(), 2);
    EXPECT_EQ(a->FadeOuts(), 1);
    EXPECT_EQ(c->FadeOuts(), 1);
    // destroyed while faded: gone without a fade-in
    Remove(c);
    EXPECT_EQ(cam->GetFadeCount(), 1);
    EXPECT_EQ(cam->GetFaded(0), &a->wall);
    // a's fade-in deletes the camera that sends it
    a->wall.hook = [&](u32 msg) {
        if (msg == BallNChainCamera::kFadeInMsg) cam.reset();
    };
    person.m.m[3][0] = 6;
    BallNChainCamera* raw = cam.get();
    raw->SetPlayerMtx(&person.m);
    raw->Update(nullptr, kDt);
    EXPECT_EQ(cam, nullptr);
    EXPECT_EQ(BallNChainCamera::IsCreated(), 0);
    EXPECT_EQ(a->FadeIns(), 1);
    Remove(a);
}

// The point of interest's object deleted while the camera turns to it (a script releases it between
// the player's update and the camera's): the camera lets go and follows the person again.
TEST_F(BallNChainTest, APointOfInterestWhoseObjectGoesIsLetGo) {
    Make();
    Stand(2);
    Box* b = AddBox(V_t{{6, 1, 0}}, V_t{{0.2f, 0.2f, 0.2f}}, true);
    cam->SetPointOfInterest(&b->wall);
    Stand(1);
    ASSERT_TRUE(cam->GetFlags() & BallNChainCamera::FLAG_POI);
    ASSERT_EQ(cam->GetPointOfInterest(), b);
    ComponentContainerMgr::PreDeleteContainer(b); // the way a release deletes it
    Remove(b);
    EXPECT_FALSE(cam->GetFlags() & BallNChainCamera::FLAG_POI);
    EXPECT_EQ(cam->GetPointOfInterest(), nullptr);
    Stand(1);
    EXPECT_FALSE(cam->GetFlags() & BallNChainCamera::FLAG_POI_REACHED);
}

TEST_F(BallNChainTest, ARestartFadesEveryObjectBackIn) {
    Make();
    Stand(12);
    Box* a = AddBox(V_t{{0, 2.0f, -2}}, V_t{{0.2f, 0.2f, 0.2f}}, true);
    Box* b = AddBox(V_t{{0, 2.2f, -4}}, V_t{{0.2f, 0.2f, 0.2f}});
    Stand(1);
    ASSERT_EQ(cam->GetFadeCount(), 2);
    cam->ClearCollisionMemory();
    EXPECT_EQ(cam->GetFadeCount(), 0);
    EXPECT_EQ(cam->GetEdgeCount(), 0);
    EXPECT_EQ(a->FadeIns(), 1);
    EXPECT_EQ(b->FadeIns(), 1);
    // the camera is deleted: every listed object is faded in and the camera leaves the world
    Stand(1);
    cam.reset();
    EXPECT_EQ(a->FadeIns(), 2);
    Remove(a); // no callback into the gone camera
}
} // namespace

namespace {
TEST_F(BallNChainTest, AtMostEightEdgeOwnersAreRememberedAndOnlyThoseAreSmoothed) {
    Make();
    static char objects[10];
    auto object = [](int i) { return reinterpret_cast<hkpWorldObject*>(&objects[i]); };
    u8 seen[BallNChainCamera::kMaxEdges] = {};
    for (int i = 0; i < 10; ++i) {
        V_t n{{1, 0, 0}};
        cam->RememberEdge(object(i), &n, kDt, seen);
        EXPECT_FLOAT_EQ(n.x, 1) << "a new edge keeps its normal";
    }
    EXPECT_EQ(cam->GetEdgeCount(), BallNChainCamera::kMaxEdges);
    for (u8 s : seen)
        EXPECT_EQ(s, 1);
    // a remembered owner's normal moves a little toward the new one; one past the memory's end does not
    V_t remembered{{0, 0, 1}}, forgotten{{0, 0, 1}};
    cam->RememberEdge(object(3), &remembered, kDt, seen);
    cam->RememberEdge(object(9), &forgotten, kDt, seen);
    EXPECT_GT(remembered.x, 0.9f);
    EXPECT_GT(remembered.z, 0.0f);
    EXPECT_FLOAT_EQ(forgotten.z, 1);
    EXPECT_EQ(cam->GetEdgeCount(), BallNChainCamera::kMaxEdges);
}
} // namespace

namespace {
// A box comes between the person and the camera while the stick pitches the camera down: the chain end
// stops in front of it, and the eye, trailing from behind the box, does not pass through it.
TEST_F(BallNChainTest, TheEyeDoesNotCutThroughABoxTheChainEndStoppedInFrontOf) {
    Make();
    Stand(30);
    ASSERT_LT(cam->GetPos().z, -7);
    const V_t c{{0, 1.5f, -5}}, h{{1.5f, 2, 0.6f}};
    AddBox(c, h);
    Input* in = Input_New(INPUT_TYPE_NUNCHUK, 0);
    ASSERT_NE(in, nullptr);
    PlayerInput pi;
    pi.mpInput = in;
    float axes[4] = {};
    int eyeIn = 0;
    for (int f = 0; f < 30; ++f) {
        Input_Update(in, 1, kDt, axes, nullptr, INPUT_BTN_MINUS, nullptr, -kPi / 2, 1, 0, 0);
        pi.Update(kDt);
        cam->Update(&pi, kDt);
        const V_t& e = cam->GetChainEnd();
        EXPECT_GT(e.z, c.z + h.z) << "frame " << f << ": the chain end stays in front of the box";
        const V_t& p = cam->GetPos();
        eyeIn += std::fabs(p.x - c.x) < h.x && std::fabs(p.y - c.y) < h.y && std::fabs(p.z - c.z) < h.z;
    }
    EXPECT_EQ(eyeIn, 0);
    EXPECT_GT(cam->GetPos().z, c.z + h.z) << "the eye came round to the person's side";
    Input_Delete(in);
}

// Boxes of 2 x 2 x 2 standing on a ground, as in the sample city; the person stands beside one and the
// stick, with btn_minus held, swings the camera round and down to the ground.
TEST_F(BallNChainTest, SwungLowAmongBoxesNeitherEyeNorChainEndEntersABox) {
    AddGround(16, 4);
    std::vector<V_t> centres;
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j) {
            const V_t c{{6.0f * i + 1.5f, 1, 6.0f * j + 2.5f}};
            centres.push_back(c);
            AddBox(c, V_t{{1, 1, 1}});
        }
    auto inside = [&](const V_t& p) {
        for (const V_t& c : centres)
            if (std::fabs(p.x - c.x) < 1 && std::fabs(p.y - c.y) < 1 && std::fabs(p.z - c.z) < 1) return true;
        return false;
    };
    Input* in = Input_New(INPUT_TYPE_NUNCHUK, 0);
    ASSERT_NE(in, nullptr);
    PlayerInput pi;
    pi.mpInput = in;
    float axes[4] = {};
    struct Swing {
        float x, y; // the stick
    } swings[] = {{0.61f, -0.61f}, {-0.61f, -0.61f}, {0.3f, -0.95f}, {-0.95f, -0.3f}};
    for (const Swing& s : swings)
        for (int start = 0; start < 4; ++start) {
            person.m.m[3][0] = 0, person.m.m[3][1] = 0, person.m.m[3][2] = 0;
            const float yaw = start * kPi / 2; // facing (sin, 0, cos)
            person.m.m[2][0] = std::sin(yaw), person.m.m[2][2] = std::cos(yaw);
            person.m.m[0][0] = std::cos(yaw), person.m.m[0][2] = -std::sin(yaw);
            cam.reset();
            Make();
            int eyeIn = 0, endIn = 0;
            for (int f = 0; f < 600; ++f) {
                Input_Update(in, 1, kDt, axes, nullptr, INPUT_BTN_MINUS, nullptr, std::atan2(s.y, s.x),
                             std::hypot(s.x, s.y), 0, 0);
                pi.Update(kDt);
                cam->Update(&pi, kDt);
                eyeIn += inside(cam->GetPos());
                endIn += inside(cam->GetChainEnd());
            }
            EXPECT_EQ(endIn, 0) << "stick " << s.x << " " << s.y << ", start " << start;
            EXPECT_EQ(eyeIn, 0) << "stick " << s.x << " " << s.y << ", start " << start;
            EXPECT_LT(cam->GetPitch(), 0) << "the camera did come down";
        }
    Input_Delete(in);
}
} // namespace
