// A character's animation tree on a 30-bone skeleton blending two animations (a masker with
// half weights on every bone, inside the full tree Transition(Adder(BoneManipulator(Masker(main,
// mask)), additive))): the evaluation of one tree (Update and CalcBones, bones per microsecond),
// and a frame of 30 such characters with their bone matrices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "anim/anim_table.h"
#include "anim/anim_tree.h"
#include "anim/bone_array.h"
#include "anim/skel_anim.h"
#include "tools/lib/anim_writer.h"

namespace {

constexpr int kBones = 30;

// Loaded bytes at a stable, word-aligned address.
struct Block {
    // Size / 4 + 1 words cover the bytes and leave a zeroed tail: 10 bytes take 3 words and 12
    // bytes take 4. Even an empty input has one word, so data() never points at nothing. The true
    // byte count stays in size.
    std::vector<uint32_t> words;
    uint32_t size;
    explicit Block(const std::vector<uint8_t>& b) : words(b.size() / 4 + 1), size(uint32_t(b.size())) {
        std::memcpy(words.data(), b.data(), b.size());
    }
    void* data() { return words.data(); }
};

std::vector<uint8_t> Skeleton() {
    std::vector<BoneW> bones(kBones);
    for (int i = 0; i < kBones; ++i) {
        // Types run from 30 to 59. The slots in Anim and the mask in Scene use the same 30 +
        // index, so a change here has to be made in all three places.
        bones[i].type = uint16_t(30 + i);
        // Bones 0 to 9 form a chain, and the rest hang on it in pairs: 10 and 11 on bone 0, 12 and
        // 13 on bone 1, up to 28 and 29 on bone 9. A parent therefore comes before its children.
        // 0xFF marks the root.
        bones[i].parent = i == 0 ? 0xFF : uint8_t(i < 10 ? i - 1 : (i - 10) / 2);
        bones[i].pos = {{0.0f, 0.1f, 0.0f}};
    }
    return AnimW_BoneArray(bones);
}

// A second of animation at 30 keys a second: a rotation track per bone, a position track for bone 1.
std::vector<uint8_t> Anim(float amplitude) {
    SkelAnimW a;
    // Thirty steps of 160 from key to key; the last key of each track, k = 30, falls exactly on
    // the end.
    a.end = 4800;
    std::vector<std::vector<uint8_t>> tracks;
    for (int b = 0; b < kBones; ++b) {
        AnimTrackWriter t(KEY_LINQ);
        for (int k = 0; k <= 30; ++k) {
            // Half the rotation angle, since the quaternion (sin h, 0, 0, cos h) turns by 2h about
            // x: an amplitude of 0.6 swings a bone up to 0.6 radians each way. The sine completes
            // one period over the 30 steps, so the last key matches the first and the loop has no
            // jump. Adding b puts each bone at its own phase.
            const float h = 0.5f * amplitude * std::sin(6.2831853f * float(k) / 30.0f + float(b));
            t.KeyQ(160.0f * float(k), {std::sin(h), 0, 0, std::cos(h)});
        }
        tracks.push_back(t.Bytes());
        SkelAnimW::Slot s;
        s.rot = b;
        s.boneType = uint16_t(30 + b);
        a.slots.push_back(s);
    }
    AnimTrackWriter pos(KEY_LINV);
    for (int k = 0; k <= 30; ++k)
        pos.KeyV(160.0f * float(k), {{0, 1.0f + 0.05f * std::sin(0.2f * float(k)), 0}});
    tracks.push_back(pos.Bytes());
    // Slots name their tracks by index. The rotation tracks took 0 to 29, so the position track
    // pushed after them is number kBones.
    a.slots[1].pos = kBones;
    return AnimW_SkelAnimStreamed(a, tracks);
}

// Owns each node of one tree, while the nodes are wired to each other by plain pointers. Members
// are destroyed in reverse order, so the root goes first and the leaves last; keep children
// declared before their parents. The poses are raw pointers that Scene clones and deletes.
struct Character {
    std::unique_ptr<AnimTreeSkelAnim> main, mask, additive;
    std::unique_ptr<AnimTreeMasker> masker;
    std::unique_ptr<AnimTreeBoneManipulator> manip;
    std::unique_ptr<AnimTreeAdder> adder;
    std::unique_ptr<AnimTreeTransition> root;
    BoneArray* poses[4];
    Mtx_t mtx[kBones];
};

struct Scene {
    Block skel{Skeleton()}, walk{Anim(0.6f)}, run{Anim(1.0f)};
    CharacterBlendMaskDesc half{};
    std::vector<std::unique_ptr<Character>> chars;

    explicit Scene(int count) {
        // The blocks are fixed up in place, once each, before a pose is cloned from the skeleton
        // or a node is given an animation. All characters then share these blocks, so they have to
        // live as long as the trees.
        BoneArray_Fix(skel.data(), skel.size, "bench");
        SkelAnim_FixStreamed(walk.data(), walk.size, "bench");
        SkelAnim_FixStreamed(run.data(), run.size, "bench");
        AnimTableMgr::Create();
        half.numEntries = kBones;
        for (int b = 0; b < kBones; ++b) {
            half.boneTypes[b] = uint16_t(30 + b);
            half.weights[b] = 0.5f;
        }
        for (int i = 0; i < count; ++i) {
            auto c = std::make_unique<Character>();
            for (BoneArray*& p : c->poses)
                p = BoneArray_Clone(static_cast<BoneArray*>(skel.data()));
            c->main = std::make_unique<AnimTreeSkelAnim>(nullptr, nullptr);
            c->mask = std::make_unique<AnimTreeSkelAnim>(nullptr, nullptr);
            // This leaf gets no animation below: the adder is part of the tree that is timed, but
            // has no additive clip to blend.
            c->additive = std::make_unique<AnimTreeSkelAnim>(nullptr, nullptr);
            c->masker = std::make_unique<AnimTreeMasker>(c->main.get(), c->mask.get());
            c->manip = std::make_unique<AnimTreeBoneManipulator>(c->masker.get());
            c->adder = std::make_unique<AnimTreeAdder>(c->manip.get(), c->additive.get());
            c->root = std::make_unique<AnimTreeTransition>(c->adder.get());
            // The result goes to poses[0], which BM_FrameOf30Characters turns into matrices; the
            // other three are handed over as the array of extra bone sets.
            c->root->SetDestBones(c->poses[0], c->poses + 1, 3, nullptr);
            c->main->SetAnim(static_cast<SkelAnim*>(walk.data()));
            c->mask->SetAnim(static_cast<SkelAnim*>(run.data()));
            c->main->mvFlags |= ANIMTREE_LOOP;
            c->mask->mvFlags |= ANIMTREE_LOOP;
            c->masker->SetMask(&half);
            // Staggers the characters so that they don't all evaluate the same keys: number 10
            // starts at 0.3. Both animations of one character start together.
            c->main->mfTime = c->mask->mfTime = 0.03f * float(i);
            chars.push_back(std::move(c));
        }
    }
    ~Scene() {
        for (auto& c : chars)
            for (BoneArray* p : c->poses)
                BoneArray_Delete(p);
        // Members outlive the destructor's body, so without this the trees would still exist when
        // the table manager is destroyed.
        chars.clear();
        AnimTableMgr::Destroy();
    }
};

void BM_TreeBlendTwoAnimations(benchmark::State& state) {
    Scene scene(1);
    Character& c = *scene.chars[0];
    for (auto _ : state) {
        c.root->Update(1.0f / 60.0f);
        benchmark::DoNotOptimize(c.root->CalcBones(nullptr, 0));
    }
    state.SetItemsProcessed(state.iterations() * kBones); // bones per second: per microsecond / 1e6
}
BENCHMARK(BM_TreeBlendTwoAnimations);

void BM_FrameOf30Characters(benchmark::State& state) {
    Scene scene(30);
    for (auto _ : state) {
        for (auto& c : scene.chars) {
            c->root->Update(1.0f / 60.0f);
            c->root->CalcBones(nullptr, 0);
            BoneArray_MakeMtx(c->poses[0], 0.0f, c->mtx, nullptr, 0);
        }
        // Nothing reads the matrices, so this makes the compiler treat the writes to memory as
        // seen and keep them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 30 * kBones);
}
BENCHMARK(BM_FrameOf30Characters)->Unit(benchmark::kMicrosecond);

} // namespace
