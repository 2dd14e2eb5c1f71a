// The "halodesc" descriptor at the edges of its numbers: the sample game's description (global/scripts/
// halo.ddf) with each number its reader takes rewritten in the text (0, just above 0, very large and very
// negative, past the largest float) is loaded as the boot loads it and its halos are drawn for seven frames
// by a turning camera that passes through one of them and ends a hair from another: every vertex of the halo, reflection and
// trail passes stays where numbers are, and nothing crashes. A binary record's numbers are held as the
// text's are.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/script/desc_mgr.h"
#include "render/halo_mgr.h"
#include "render/obj_bin.h"
#include "tests/render/scene_fixture.h"
#include "tests/support/desc_edges.h"
#include "tests/support/report_capture.h"
#include "tools/lib/desc_writer.h"

namespace halo_desc_edges {

constexpr int kFile = 0x4A10;
constexpr int kFrames = 7; // the eye comes 2 nearer the origin a frame, to it at the last

class HaloDescEdges : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/halo.ddf");
        sample.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(sample.empty());
        DescMgr::Create(64 * 1024);
        HaloDesc_Register();
        DescMgr::Fixup(); // as at the boot: files loaded later are fixed up as they come
        camera = CamGame_New(0, 0, 0);
        CameraManager::SetNumActiveViewports(1);
        CameraManager::BindCamera(camera, 0);
        CameraManager::SetCurrentViewport(0, 0);
    }
    void TearDown() override {
        HaloMgr::Destroy();
        DescMgr::Destroy();
        CameraManager::BindCamera(nullptr, 0); // the default camera again: ours goes with the test
        CamGame_Delete(camera);
        SceneTest::TearDown();
    }

    void Look(int frame) {
        camera->cam.distance = 12.0f - 2.0f * float(frame);
        camera->cam.yaw = 0.5f * float(frame);
        camera->cam.pitch = 1.2f;
        CamGame_Mtx(camera, &camera->mtx);
        CameraManager::SetupActiveCamera();
    }

    // The positions the three passes of one frame give, drawn at once (the bins' queue is dropped).
    static std::vector<float> Passes() {
        const u16 set = __gl.vertexSet, from = __gl.writePosition;
        HaloMgr::Render();
        for (int bin : {3, 10})
            ObjBin_Flush(RenderMgr::Bin(bin));
        HaloMgr::RenderCB_Halo(HaloMgr::GetInstance());
        HaloMgr::RenderCB_Reflect(HaloMgr::GetInstance());
        HaloMgr::RenderCB_Trail(HaloMgr::GetInstance());
        std::vector<float> out;
        const GLVertexBufferSet& s = __gl.vertexSets[set];
        for (u32 i = from; i < __gl.writePosition && __gl.vertexSet == set; ++i)
            out.insert(out.end(), s.positions + 3 * i, s.positions + 3 * i + 3);
        return out;
    }

    // Loads the text as the boot does and draws its halos: one at the world's origin, one on a lamp
    // post's matrix above a wet street, one where the eye stands at the first frame (at distance 0),
    // one just ahead of it, one far off, and one a hair above the origin, where the eye comes at the
    // last frame. Answers the vertices drawn; none may be past the numbers.
    size_t Play(const std::string& text, const std::string& what) {
        EXPECT_GT(DescMgr::AddXML(text.data(), int(text.size()), kFile), 0) << what;
        HaloMgr::Create();
        Look(0);
        HaloMgr::Frame f;
        EXPECT_TRUE(HaloMgr::CurrentFrame(&f));
        auto halo = [](float x, float y, float z) {
            RomHalo h{};
            h.offset = V_t{{x, y, z}};
            h.intensity = 1;
            h.direction = V_t{{0, 0, 1}};
            h.descId = SceneKey("citylamp");
            return h;
        };
        Mtx_t post{};
        post.m[0][0] = post.m[1][1] = post.m[2][2] = post.m[3][3] = 1;
        post.m[3][0] = 3, post.m[3][1] = 4, post.m[3][2] = -2;
        const float street = 0.0f;
        RomHalo halos[] = {halo(0, 0, 0), halo(0, 0.5f, 0), halo(f.eye.x, f.eye.y, f.eye.z),
                           halo(f.eye.x - 0.5f * f.back.x, f.eye.y - 0.5f * f.back.y, f.eye.z - 0.5f * f.back.z),
                           halo(40, 2, -300), halo(0, 1e-9f, 0)};
        for (int i = 0; i < 6; ++i)
            HaloMgr::AddHalo(&halos[i], i == 1 ? &post : nullptr, i < 2 ? &street : nullptr);
        size_t drawn = 0;
        for (int frame = 0; frame < kFrames; ++frame) {
            Look(frame);
            HaloMgr::Update(1.0f / 60);
            const std::vector<float> v = Passes();
            drawn += v.size() / 3;
            for (size_t i = 0; i < v.size(); ++i)
                if (!std::isfinite(v[i])) {
                    ADD_FAILURE() << what << ": frame " << frame << ", vertex " << i / 3 << " is " << v[i];
                    frame = kFrames;
                    break;
                }
        }
        HaloMgr::Destroy();
        DescMgr::FlushFile(kFile);
        return drawn;
    }

    std::string sample;
    CamGame* camera = nullptr;
};

TEST_F(HaloDescEdges, EveryNumberAtItsEdgesDrawsWhereNumbersAre) {
    ReportCapture reports; // numbers past the floats are refused, reported
    ASSERT_GT(Play(sample, "the sample"), 0u) << "set-up: the sample's halos are drawn";
    for (const char* name : {"view_angle", "light_angle", "fade_max", "fade_min", "fade_size", "z_offset", "radius"})
        for (const std::string& value : desc_edges::UnboundedFloats())
            Play(desc_edges::WithAttribute(sample, name, [&](const std::string&) { return value; }),
                 std::string(name) + " = " + value);
    // the colour's three integers, each a byte's worth in the file: at 0, at the ends of a byte and far
    // past them
    for (const char* value : {"0", "255", "256", "-1", "2147483647", "-2147483648", "99999999999"})
        for (int component = 0; component < 3; ++component)
            Play(desc_edges::WithAttribute(sample, "color",
                                           [&](const std::string& old) { return desc_edges::WithWord(old, component, value); }),
                 "color[" + std::to_string(component) + "] = " + value);
}

TEST_F(HaloDescEdges, ABinaryRecordsNumbersAreHeldAsTheTextsAre) {
    ReportCapture reports;
    HaloDesc d{};
    d.nameKey = SceneKey("citylamp");
    d.texture = SceneKey("halo_glow");
    d.fadeMax = 40, d.fadeMin = 3, d.zOffset = 0.3f, d.color[0] = 1;
    d.radius = std::nanf("");
    d.fadeSize = 3.4e38f;
    d.viewAngle = -INFINITY;
    DescBinaryWriter w;
    w.AddWords(d.nameKey, SceneKey("halodesc"), &d, sizeof d, 0);
    const std::vector<u8> file = w.Take();
    ASSERT_EQ(DescMgr::LoadFile(reinterpret_cast<const char*>(file.data()), int(file.size()), kFile), 1);
    const auto* held = static_cast<const HaloDesc*>(DescMgr::FindID(int(d.nameKey), int(SceneKey("halodesc"))));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->radius, 0.0f);
    EXPECT_EQ(held->viewAngle, 0.0f);
    EXPECT_EQ(held->fadeSize, 1e30f);
    EXPECT_EQ(held->fadeMax, 40.0f) << "the others as they were";
    EXPECT_NE(gReports.find("radius is not a number"), std::string::npos) << gReports;
    EXPECT_NE(gReports.find("fade_size 3.4e+38 is past 1e+30"), std::string::npos) << gReports;
}

} // namespace halo_desc_edges
