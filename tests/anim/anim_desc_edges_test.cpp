// The animation and character descriptors at the edges of their numbers: the sample game's text
// ("animtable", "characterblendmask", "character") with each number its reader takes in turn at 0, at
// the reader's bounds or, where it takes any, very small and very large, loaded as the boot loads it, and
// the records of the registered kinds ("charactercollision", "characterpalette") with each row at its
// edges. The sample figure then plays through its table (idle, walking, running, a jump and its landing,
// a hit with the upper body masked), is drawn, hit by segments, swaps its palette and falls as a
// ragdoll: its bones and skinned points stay finite, every blend ends within its time, and nothing reads
// past an array.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anim/anim_dataset.h"
#include "anim/anim_descs.h"
#include "anim/anim_table.h"
#include "anim/anim_tree.h"
#include "anim/character.h"
#include "anim/character_desc.h"
#include "anim/rag_doll.h"
#include "anim/ragdoll_desc.h"
#include "anim/skel_anim.h"
#include "anim/skel_anim_cache.h"
#include "character/person_sim_desc.h"
#include "core/crc32.h"
#include "core/files/database.h"
#include "core/matrix.h"
#include "core/script/desc_mgr.h"
#include "core/script/script_mgr.h"
#include "physics/havok_physics.h"
#include "render/gl_texture_mgr.h"
#include "tests/render/scene_fixture.h"
#include "tests/support/desc_edges.h"
#include "tools/lib/dataset_writer.h"
#include "tools/lib/sample_disc.h"
#include "tools/lib/tex_rom_writer.h"

namespace anim_desc_edges {

u32 Key(const char* name) {
    return Cinder::Crc32(name).Value();
}

constexpr float kDt = 1.0f / 30;

// The moves played, with the speed over the ground the owner reports.
struct Move {
    int move;
    float speed;
};
const Move kMoves[] = {{1, 0}, {5, 1.5f}, {9, 4}, {16, 0}, {23, 0}, {26, 0}, {39, 0}, {1, 0}};

class AnimDescEdges : public SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        Anim_RegisterDatasetFixups();
        ASSERT_TRUE(DScriptMgr::Create(5120, 1536, 5120));
        std::ifstream in(std::string(ZORIX_CONTENT_DIR) + "/global/scripts/universe.ddf");
        universe.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        ASSERT_FALSE(universe.empty());
        ASSERT_NE(LoadDataset("global/global.wii", SampleDisc_GlobalDataset()), nullptr);
        // Two colour-index textures for the palette swap.
        std::vector<u8> red, blue;
        for (int i = 0; i < 256; ++i) {
            red.insert(red.end(), {255, 0, 0, 255});
            blue.insert(blue.end(), {0, 0, 255, 255});
        }
        TexRomWriterOptions c8;
        c8.pixelType = TexRomPixel::kC8;
        const std::vector<u16> indices(64, 3);
        DatasetWriter w;
        w.Part(DATASET_TEXTURE).Add(Key("edge_pal_a"), TexRomWriter_BuildIndexed(indices, 8, 8, red, c8));
        w.Part(DATASET_TEXTURE).Add(Key("edge_pal_b"), TexRomWriter_BuildIndexed(indices, 8, 8, blue, c8));
        ASSERT_NE(LoadDataset("palettes.wii", w.Build()), nullptr);
        SkelAnimCache::Create();
        HavokPhysics::Create(200, -9.8f);
        groundShape = new hkpBoxShape(hkVector4(20, 0.5f, 20));
        hkpRigidBodyCinfo g;
        g.m_shape = groundShape;
        g.m_position.set(0, -0.5f, 0);
        g.m_motionType = hkpMotion::MOTION_FIXED;
        g.m_collisionFilterInfo = HavokPhysics::GetCollisionFilter(LAYER_STATIC, 0);
        ground = new hkpRigidBody(g);
        ground->addProperty(0x773de69d, hkpPropertyValue(1)); // limbs lying on it stay
        HavokPhysics::GetWorld()->addEntity(ground);
        PSMTX44Identity(&world);
    }
    void TearDown() override {
        delete c;
        c = nullptr;
        AnimTableMgr::Destroy();
        DescMgr::Destroy();
        HavokPhysics::GetWorld()->removeEntity(ground);
        ground->removeReference();
        groundShape->removeReference();
        HavokPhysics::Destroy();
        SkelAnimCache::Destroy();
        DScriptMgr::Destroy();
        SceneTest::TearDown();
    }

    // The descriptors of the text loaded as the boot loads them, with the animation tables made anew.
    void Boot(const std::string& text) {
        delete c;
        c = nullptr;
        AnimTableMgr::Destroy();
        DescMgr::Destroy();
        DescMgr::Create(0x80000);
        CharacterDesc_Register();
        AnimTableDesc_Register();
        RagdollDesc_Register();
        PersonSimDesc_Register();
        ASSERT_GT(DescMgr::AddXML(text.data(), int(text.size()), int(Key("universe.ddf"))), 0);
        DescMgr::Fixup();
        AnimTableMgr::Create();
    }

    // Every bone matrix of the evaluated set and every skinned point are numbers.
    void CheckFinite(const char* when) {
        const int s = c->mnLod;
        if (const BoneArray* skel = c->GetBones(s))
            for (int b = 0; b < BoneArray_NumBones(skel); ++b)
                for (int r = 0; r < 4; ++r) {
                    const V_t row{{c->mapBoneMtx[s][b].m[r][0], c->mapBoneMtx[s][b].m[r][1],
                                   c->mapBoneMtx[s][b].m[r][2]}};
                    if (!desc_edges::Finite(row)) {
                        ADD_FAILURE() << scene << ", " << when << ": bone " << b << " row " << r << " is "
                                      << row.x << " " << row.y << " " << row.z;
                        return;
                    }
                }
        const V_t* points = c->mapPositions[c->mnVertexBuffer];
        for (int i = 0; points && i < c->mnVertices; ++i)
            if (!desc_edges::Finite(points[i])) {
                ADD_FAILURE() << scene << ", " << when << ": skinned point " << i << " is " << points[i].x
                              << " " << points[i].y << " " << points[i].z;
                return;
            }
        EXPECT_TRUE(std::isfinite(c->mpMainAnim->mfTime)) << scene << ", " << when;
        EXPECT_FALSE(std::isnan(c->mpTransition->mfBlend)) << scene << ", " << when;
    }

    // The sample figure plays its moves, is drawn, hit and swaps its palette, then falls as a ragdoll.
    // `blendTime`: the table's longest blend time in frames (its rows' "blendtime"), for the bound of
    // every blend.
    void Play(float blendTime = 6) {
        const auto* desc = static_cast<const CharacterDesc*>(
            DescMgr::FindID(int(Key("samplefigure")), int(Key("character"))));
        ASSERT_NE(desc, nullptr) << scene;
        c = new Character(desc, int(desc->defaultAnimTable), nullptr, nullptr, 0);
        c->Loaded();
        ASSERT_NE(c->mpAnimTable, nullptr) << scene;
        // A blend of `blendTime` frames at 30 a second ends within its time and a frame.
        const float bound = blendTime / 30 + kDt;
        for (const Move& m : kMoves) {
            c->PlayAnim(m.move, 0, 0, nullptr, nullptr, nullptr, nullptr);
            float blending = 0;
            for (int f = 0; f < 30; ++f) {
                c->Update(&world, kDt, m.speed, 0);
                CheckFinite("a move's frame");
                if (c->mpTransition->mfBlend < 1) blending += kDt;
            }
            if (bound < 1) {
                EXPECT_LE(blending, bound + 1e-4f) << scene << ": move " << m.move << " still blends";
            }
            c->Render(&world, 0);
        }
        // Hit by segments down through the figure and across it.
        const Mtx_t* head = c->GetBoneByType(1);
        ASSERT_NE(head, nullptr);
        const V_t cases[][2] = {{{{head->m[3][0], 3, head->m[3][2]}}, {{head->m[3][0], -1, head->m[3][2]}}},
                                {{{-2, 1, 0}}, {{2, 1, 0}}}};
        for (const auto& k : cases) {
            float t = 0;
            int zone = -1;
            V_t n{};
            if (!c->IntersectSegmentCapsules(&world, &k[0], &k[1], &t, &zone, &n)) continue;
            EXPECT_TRUE(std::isfinite(t) && desc_edges::Finite(n)) << scene << ": a hit at " << t;
            EXPECT_TRUE(zone >= 0 && zone < 5) << scene << ": zone " << zone;
        }
        for (int zone = 0; zone < 5; ++zone) {
            V_t p;
            c->GetCapsulePosition(&p, zone);
            EXPECT_TRUE(desc_edges::Finite(p)) << scene << ": the capsule of zone " << zone;
        }
        // The shirt's palette section of the second texture, shown and taken back.
        auto* a = static_cast<TextureObject_t*>(GLTextureMgr::FindTexture(Key("edge_pal_a")));
        void* const own = a->palette;
        if (c->BlendTexture(Key("edge_pal_a"), Key("edge_pal_b"), Key("shirt"))) {
            c->UpdateTexturePalette(1);
            c->Render(&world, 0);
            c->UpdateTexturePalette(0);
        }
        EXPECT_EQ(a->palette, own) << scene;
        // Knocked down: the ragdoll falls and lies still.
        const V_t push{{1, 0, 0}};
        c->ActivateRagDoll(&world, &push, 0, 0, nullptr);
        ASSERT_NE(c->GetRagDoll(), nullptr) << scene;
        for (int f = 0; f < 90; ++f) {
            HavokPhysics::Update(kDt);
            c->Update(&world, kDt, 0, 0);
            CheckFinite("a ragdoll's frame");
        }
        EXPECT_TRUE(c->GetRagDoll()->IsAtRest()) << scene << ": the ragdoll's rest test ends at 2.5 s";
        delete c;
        c = nullptr;
    }

    std::string universe;
    std::string scene;
    Character* c = nullptr;
    Mtx_t world;
    hkpShape* groundShape = nullptr;
    hkpRigidBody* ground = nullptr;
};

TEST_F(AnimDescEdges, TheSampleFigurePlaysItsTableAsTheSampleHasIt) {
    Boot(universe);
    scene = "the sample";
    Play();
}

// "animtable": each set's "velocity" and "blendtime"; "characterblendmask": each mask's "value".
TEST_F(AnimDescEdges, TableRowsAndMaskValuesAtTheirEdgesKeepTheFigureFiniteAndItsBlendsShort) {
    int played = 0;
    const struct {
        const char* element;
        const char* attribute;
    } attributes[] = {{"set", "velocity"}, {"set", "blendtime"}, {"mask", "value"}};
    for (const auto& at : attributes)
        for (const std::string& value : desc_edges::UnboundedValues()) {
            scene = std::string(at.element) + "/" + at.attribute + " = " + value;
            SCOPED_TRACE(scene);
            int rewritten = 0;
            Boot(desc_edges::Rewrite(universe, at.element, at.attribute, value, &rewritten));
            ASSERT_GE(rewritten, 4) << "set-up: the sample's rows";
            const float blendTime =
                std::string(at.attribute) == "blendtime" ? std::strtof(value.c_str(), nullptr) : 6;
            Play(blendTime > 0 ? blendTime : 0);
            ++played;
        }
    EXPECT_EQ(played, 21);
}

// "character": each skin's "group" at the reader's bounds and past them, the skeleton's "offset" at any.
TEST_F(AnimDescEdges, CharacterNumbersAtTheirEdgesKeepTheFigureFinite) {
    // The sample's figure has no skeleton row: one is given it, at the reader's default.
    const std::string skin = "<skin name=\"skinfigure\" group=\"0\"/>";
    std::string base = universe;
    const size_t at = base.find(skin, base.find("<character name=\"samplefigure\""));
    ASSERT_NE(at, std::string::npos);
    base.insert(at + skin.size(), "<skeleton offset=\"0\"/>");
    std::vector<std::pair<const char*, std::string>> cases;
    for (const char* group : {"0", "5", "-1", "6", "2147483647", "-2147483648"})
        cases.push_back({"group", group});
    for (const std::string& offset : desc_edges::UnboundedValues())
        cases.push_back({"offset", offset});
    for (const auto& [attribute, value] : cases) {
        scene = std::string(attribute) + " = " + value;
        SCOPED_TRACE(scene);
        int rewritten = 0;
        Boot(desc_edges::Rewrite(base, attribute[0] == 'g' ? "skin" : "skeleton", attribute, value,
                                 &rewritten));
        ASSERT_GT(rewritten, 0);
        Play();
    }
}

// "charactercollision" and "characterpalette": their rows, as registered.
TEST_F(AnimDescEdges, CapsuleAndPaletteRowsAtTheirEdgesKeepTheFigureFinite) {
    Boot(universe);
    int played = 0;
    const struct {
        const char* type;
        const char* name;
    } records[] = {{"charactercollision", "figure_capsules"}, {"characterpalette", "defaultpalettesection"}};
    for (const auto& r : records) {
        void* record = DescMgr::FindID(int(Key(r.name)), int(Key(r.type)));
        ASSERT_NE(record, nullptr) << r.name;
        desc_edges::ForEachEdge(record, DescMgr::FindType(int(Key(r.type))), [&](const std::string& what) {
            scene = std::string(r.type) + what;
            SCOPED_TRACE(scene);
            Play();
            ++played;
        });
    }
    EXPECT_GT(played, 11) << "set-up: the rows swept";
}

} // namespace anim_desc_edges
