// Every component type's block at the edges of its rows: an object of one component of the type, its
// block that of the sample game's first archetype with the type (zeros for a type the sample does not
// use; with flags also that block with every flag off), made over a ground in a physics world with triggers
// and lights, told the messages its block names and run for some frames, once with each number row at 0, its
// least and greatest value and the least above 0 (a flag off and on; a text empty and full), each value given
// as a placed object's record gives it. Nothing crashes (the sanitized build: nothing reads past what it
// owns), the object's matrix and every body of the world stay finite, no phantom's box is not a number,
// nothing of the object outlives its release, and a component that waits idle after its start at the sample's
// values waits idle at every number's edge too, so its messages can start it. Numbers that are not finite are
// refused before they reach a block (the records sweep and the archetype readers' own tests).
//
// The CI form sweeps every row; ZORIX_SWEEP_FRAMES=n runs each object for n frames (default 6), and
// ZORIX_SWEEP_ALL_SAMPLES=1 starts from the block of every sample archetype with the type:
//   ZORIX_SWEEP_ALL_SAMPLES=1 build/asan/zorix_tests --gtest_filter='ComponentBlockEdges.*'
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_manager.h"
#include "character/person_sim_mgr.h"
#include "core/components/component_struct.h"
#include "objects/hotspot_component.h"
#include "physics/havok_physics.h"
#include "physics/trigger_mgr.h"
#include "render/light_mgr.h"
#include "tests/core/components/component_fixture.h"
#include "tests/startup/component_sweep.h"
#include "tools/lib/archetype_writer.h"
#include "tools/lib/component_chain_writer.h"

namespace component_block_edges_test {

const u32 kName = Cinder::Crc32("swept").Value();

int Frames() {
    const char* v = std::getenv("ZORIX_SWEEP_FRAMES");
    return v && *v ? std::max(1, std::atoi(v)) : 6;
}
bool AllSamples() {
    const char* v = std::getenv("ZORIX_SWEEP_ALL_SAMPLES");
    return v && *v && *v != '0';
}

bool Finite(const Mtx_t& m) {
    for (const auto& row : m.m)
        for (float f : row)
            if (!std::isfinite(f)) return false;
    return true;
}

// One record for the row at an edge, as a placed object's record gives it; none for rows that hold
// lists.
struct Edge {
    std::string text;
    std::vector<u8> chain;
};
std::string Text(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

std::vector<Edge> Edges(int type, const ComponentStructDescEntry& row) {
    std::vector<Edge> out;
    auto add = [&](const std::string& text, auto write) {
        ComponentChainWriter w;
        w.Component(kName, u32(type));
        write(w);
        Edge e{text, w.Take()};
        if (ComponentHeader_FixChain(e.chain.data(), u32(e.chain.size()), "edges")) out.push_back(e);
    };
    const u32 floats = ComponentField_Floats(row.type);
    if (row.type == CFT_FLAG) {
        for (u32 v : {0u, 1u})
            add(std::to_string(v), [&](ComponentChainWriter& w) { w.Word(row.key, v); });
    } else if (row.type == CFT_STRING) {
        for (const std::string& s : {std::string(), std::string(kComponentStringSize - 1, 'z')})
            add("\"" + s + "\"", [&](ComponentChainWriter& w) { w.String(row.key, s); });
    } else if (floats) {
        for (float v : {0.0f, -FLT_MAX, FLT_MAX, FLT_MIN})
            add(Text(v), [&](ComponentChainWriter& w) { w.Floats(row.key, std::vector<float>(floats, v)); });
    } else if (row.type != CFT_LIST && row.type != CFT_MULTILIST && row.type != CFT_CONVERTED) {
        // words (numbers, keys, colours): unsigned and signed ends
        for (u32 v : {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
            add(std::to_string(v), [&](ComponentChainWriter& w) { w.Word(row.key, v); });
    }
    return out;
}

class ComponentBlockEdges : public ComponentTest {
  protected:
    void SetUp() override {
        ComponentTest::SetUp();
        const std::string& sample = component_sweep::SampleArchetypes();
        ASSERT_GT(ArchetypeMgr::ParseFile(sample.data(), int(sample.size())), 0);
        HavokPhysics::Create(5000, -9.8f);
        auto* shape = new hkpBoxShape(hkVector4(50, 1, 50));
        const V_t at{{0, -1, 0}};
        hkpRigidBody* ground = HavokPhysics::CreateRigidBody(shape, &at, nullptr, 0, hkpMotion::MOTION_FIXED,
                                                             nullptr, nullptr, nullptr);
        HavokPhysics::GetWorld()->addEntity(ground);
        ground->removeReference();
        shape->removeReference();
        TriggerMgr::Create(0xF8000000u, 0x2FFFF, TriggerMgr_GetParseArrayString(),
                           TriggerMgr_GetParseArrayCrc32());
        LightMgr::Create();
        PersonSimMgr::Create();
        ASSERT_NE(AiManager::Create(), nullptr);
        // the world's default surface, which bodies take when they have none, made as the game makes it
        ASSERT_NE(ComponentContainerMgr::GetSingleInstance(int(HavokPhysics::kDefaultSurfaceArchetype)),
                  nullptr);
    }
    void TearDown() override {
        ComponentContainerMgr::Flush();
        AiManager::Destroy();
        PersonSimMgr::Destroy();
        LightMgr::Destroy();
        TriggerMgr::Destroy();
        HavokPhysics::Destroy();
        ComponentTest::TearDown();
    }

    // The blocks of the sample's archetypes with a component of the type, in the file's order, each
    // named by its archetype: the first only, or every one (`all`).
    static std::vector<std::pair<std::string, const void*>> SampleBlocks(int type, bool all) {
        std::vector<std::pair<std::string, const void*>> out;
        const std::string& text = component_sweep::SampleArchetypes();
        const std::string tag = "<archetype name=\"";
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
            const size_t from = at + tag.size();
            const std::string name = text.substr(from, text.find('"', from) - from);
            const Archetype* a = ArchetypeMgr::Find(int(Cinder::Crc32(name.c_str()).Value()));
            for (u32 i = 0; a && i < a->componentCount; ++i)
                if (int(a->components[i]->type) == type && a->components[i]->params) {
                    out.push_back({name, a->components[i]->params});
                    if (!all) return out;
                }
        }
        return out;
    }

    // An archetype of one component of the type, its block zeros; the block as the archetype manager
    // keeps it.
    void* SweptArchetype(int type, const ArchetypeMgr::Registration& reg, u32 name) {
        ArchetypeComponentImage comp;
        comp.name = kName;
        comp.type = u32(type);
        comp.block.assign(size_t(reg.size), 0);
        comp.rows = reg.rows;
        comp.rowCount = reg.rowCount;
        for (int i = 0; i < reg.rowCount; ++i)
            if (reg.rows[i].type == CFT_LIST || reg.rows[i].type == CFT_MULTILIST)
                comp.lists.push_back(ArchetypeBlockRef::List({}));
        ArchetypeImage arch;
        arch.name = name;
        arch.persistent = 0;
        arch.components = {comp};
        ArchetypeBinaryWriter file;
        file.Section({arch});
        files.push_back(file.Take());
        if (ArchetypeMgr::LoadFile(reinterpret_cast<const char*>(files.back().data()),
                                   int(files.back().size())) != 1)
            return nullptr;
        return ArchetypeMgr::Find(int(name))->components[0]->params;
    }

    // Plays the object of the archetype: made over the ground, told the keys its block holds (the
    // messages it answers among them) and run; answers whether it waited idle after its start.
    bool Play(u32 archetype, const ArchetypeMgr::Registration& reg, const void* block,
              const std::string& what) {
        const int before = Containers();
        Mtx_t m;
        PSMTX44Identity(&m);
        m.m[3][1] = 1;
        ComponentContainer* c =
            ComponentContainerMgr::CreateContainer(&m, int(archetype), 0, int(archetype), 0, nullptr);
        if (!c) {
            ADD_FAILURE() << what << ": no object made";
            return false;
        }
        Component* comp = c->GetComponentByName(int(kName));
        const bool idle = comp && comp->IsDead();
        std::set<u32> keys;
        for (int i = 0; i < reg.rowCount; ++i)
            if (reg.rows[i].type == CFT_WORD)
                keys.insert(
                    *reinterpret_cast<const u32*>(static_cast<const char*>(block) + reg.rows[i].offset));
        keys.erase(0);
        const int frames = Frames();
        for (int frame = 0; frame < frames; ++frame) {
            if (frame == 1)
                for (u32 k : keys)
                    c->SendMsg(int(k), 0);
            ComponentFactoryMgr::Update(kDt);
            ComponentContainerMgr::Update(kDt);
            HavokPhysics::Update(kDt);
            TriggerMgr::Update(kDt);
            LightMgr::Update(kDt);
        }
        EXPECT_TRUE(Finite(*c->GetCompMtx())) << what << ": the object's matrix";
        for (hkpRigidBody* b : HavokPhysics::GetWorld()->getRigidBodies()) {
            const hkVector4& p = b->getPosition();
            EXPECT_TRUE(std::isfinite(p(0)) && std::isfinite(p(1)) && std::isfinite(p(2)))
                << what << ": a body";
        }
        for (hkpPhantom* ph : HavokPhysics::GetWorld()->getPhantoms()) {
            const hkAabb& box = ph->getAabb();
            for (int k = 0; k < 3; ++k)
                EXPECT_FALSE(std::isnan(box.m_min(k)) || std::isnan(box.m_max(k))) << what << ": a phantom";
        }
        c->Release();
        ObjectLockComponent_ForceUnlockAll(); // as the mission's end lets go of held objects
        ComponentContainerMgr::Flush();
        EXPECT_EQ(Containers(), before) << what << ": the object, or what it made, outlives its release";
        return idle;
    }

    static int Containers() {
        int n = 0;
        for (ComponentContainer* c = ComponentContainerMgr::GetFirst(); c; c = c->GetNext())
            ++n;
        return n;
    }

    static constexpr float kDt = 1.0f / 30;
    std::vector<std::vector<u8>> files; // loaded archetype images stay with their archetypes
};

TEST_F(ComponentBlockEdges, EachRowAtItsEdgesLeavesNoNumberLostNoWaitUnendedNoCrash) {
    int swept = 0, scenes = 0;
    for (const component_sweep::Type& t : component_sweep::Types()) {
        if (!t.reg || t.reg->rowCount == 0 || t.reg->size <= 0) continue;
        const ArchetypeMgr::Registration& reg = *t.reg;
        const std::string type = component_sweep::NameOf(u32(t.type));
        const u32 archetype = Cinder::Crc32(("swept" + type).c_str()).Value();
        void* block = SweptArchetype(t.type, reg, archetype);
        ASSERT_NE(block, nullptr) << type;
        ++swept;
        // The sample's values (its lists kept where the sample's archetype keeps them), and with flags
        // the same with every flag off (a particle emitter of the sample's numbers as a burst); zeros
        // for a type the sample does not use.
        std::vector<std::pair<std::string, std::vector<u8>>> bases;
        for (const auto& [name, sample] : SampleBlocks(t.type, AllSamples()))
            bases.push_back(
                {" of " + name, {static_cast<const u8*>(sample), static_cast<const u8*>(sample) + reg.size}});
        if (bases.empty()) bases.push_back({"", std::vector<u8>(size_t(reg.size), 0)});
        for (size_t n = bases.size(), k = 0; k < n; ++k) {
            std::vector<u8> off = bases[k].second;
            for (int i = 0; i < reg.rowCount; ++i)
                if (reg.rows[i].type == CFT_FLAG) {
                    u32 word;
                    std::memcpy(&word, off.data() + reg.rows[i].offset, 4);
                    word &= ~reg.rows[i].mask;
                    std::memcpy(off.data() + reg.rows[i].offset, &word, 4);
                }
            if (off != bases[k].second) bases.push_back({bases[k].first + " (flags off)", off});
        }
        for (size_t b = 0; b < bases.size(); ++b) {
            const std::string& base = bases[b].first;
            std::memcpy(block, bases[b].second.data(), bases[b].second.size());
            const bool idle = Play(archetype, reg, block, type + base);
            for (int i = 0; i < reg.rowCount; ++i) {
                const ComponentStructDescEntry& row = reg.rows[i];
                for (const Edge& e : Edges(t.type, row)) {
                    const std::string what =
                        type + base + "/" + component_sweep::NameOf(row.key) + " = " + e.text;
                    Component_InitStruct(
                        block, ComponentHeader_Next(reinterpret_cast<const ComponentHeader*>(e.chain.data())),
                        1, &row, 0, 0, 0);
                    const bool idleHere = Play(archetype, reg, block, what);
                    // A number is no switch: whatever it is, a component idle until told stays so.
                    if (ComponentField_Floats(row.type)) {
                        EXPECT_TRUE(!idle || idleHere)
                            << what << ": the component no longer waits idle after its start";
                    }
                    std::memcpy(block, bases[b].second.data(), bases[b].second.size());
                    ++scenes;
                }
            }
        }
    }
    std::printf("%d types, %d objects played\n", swept, scenes);
}

} // namespace component_block_edges_test
