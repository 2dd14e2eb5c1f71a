/*
 * Builds bone sets, skeletal animations and limb tables in memory with the AnimW_ writers, loads
 * them and compares what comes out with values worked out by hand. The pose tests start from the
 * four-bone Chain(), so a change to it shifts the numbers expected in several of them. A refused
 * record must read as empty after loading. Tests of bad input therefore hold a ReportCapture while
 * they load, and then search gReports for the file's name and the reason.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/crc32.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "tests/anim/anim_fixture.h"
#include "tests/support/report_capture.h"

namespace {

// Root at the origin, bone 1 one unit up turned a quarter about z, bone 2 one unit along bone 1's x,
// bone 3 a second root; a marker on bone 2 at (1, 2, 3).
std::vector<BoneW> Chain() {
    // Sine and cosine of 45 degrees, half the quarter turn. With the negative z component and row
    // matrices, local x goes to +y: bone 2 at (1, 0, 0) in bone 1 stands at (0, 2, 0) from the
    // root.
    const float s = std::sqrt(0.5f);
    std::vector<BoneW> b(4);
    b[0].type = 30;
    b[1] = {{0, 0, -s, s}, {{0, 1, 0}}, {{1, 1, 1}}, 0, 31};
    b[2] = {{0, 0, 0, 1}, {{1, 0, 0}}, {{1, 1, 1}}, 1, 32};
    // Parent 0xFF marks a root, so offsets given to the chain of bones 0 to 2 must not reach this
    // one.
    b[3] = {{0, 0, 0, 1}, {{5, 0, 0}}, {{1, 1, 1}}, 0xFF, 37};
    return b;
}

// Rows 0 to 2 hold a matrix's axes and row 3 its translation; the fourth column is not compared.
void ExpectRow(const Mtx_t& m, int r, float x, float y, float z) {
    EXPECT_NEAR(m.m[r][0], x, 1e-5f);
    EXPECT_NEAR(m.m[r][1], y, 1e-5f);
    EXPECT_NEAR(m.m[r][2], z, 1e-5f);
}

} // namespace

TEST(BoneArray, MatricesHeightOffsetAndMirroredMarkers) {
    MarkerW mk;
    mk.parent = 0;
    mk.pos = {{1, 2, 3}};
    // The third argument is the bone capacity. Here 6 leaves room to spare, so NumBones must give
    // the count in use, 4.
    LoadedBones p(AnimW_BoneArray(Chain(), {mk}, 6, 2));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(BoneArray_NumBones(p.get()), 4);
    EXPECT_EQ(BoneArray_Marker(p.get(), 0)->pos.z, 3.0f);

    Mtx_t bones[4], markers[1];
    BoneArray_MakeMtx(p.get(), 0.0f, bones, markers, 0);
    ExpectRow(bones[1], 3, 0, 1, 0);
    ExpectRow(bones[2], 3, 0, 2, 0); // bone 1's x axis points along y
    ExpectRow(markers[0], 3, 1, 2, 3);

    // The offset of 0.25 enters at bone 1 and bone 2 inherits it; the roots stay. Mirroring, the
    // last argument, negates the marker's x: 1 becomes -1.
    BoneArray_MakeMtx(p.get(), 0.25f, bones, markers, 1);
    ExpectRow(bones[0], 3, 0, 0, 0);
    ExpectRow(bones[1], 3, 0, 1, 0.25f); // along bone 1's own third axis (z)
    ExpectRow(bones[2], 3, 0, 2, 0.25f);
    ExpectRow(bones[3], 3, 5, 0, 0);
    ExpectRow(markers[0], 3, -1, 2, 3);

    // Scale applies before the rotation and translation.
    BoneArray_Bone(p.get(), 0)->scale = {{2, 2, 2}};
    // A null marker array leaves the markers out. With bone 0 scaled by 2, its x axis has length 2
    // and bone 1's step of 1 becomes 2.
    BoneArray_MakeMtx(p.get(), 0.0f, bones, nullptr, 0);
    ExpectRow(bones[0], 0, 2, 0, 0);
    ExpectRow(bones[1], 3, 0, 2, 0);

    Mtx_t inv[4];
    BoneArray_Bone(p.get(), 0)->scale = {{1, 1, 1}};
    // Bone 2 stands at (0, 2, 0) with its x axis along +y. Its inverse translation is the negated
    // position measured on its own axes, which gives (-2, 0, 0).
    BoneArray_MakeInvMtx(p.get(), 0, inv);
    ExpectRow(inv[2], 3, -2, 0, 0);
}

TEST(BoneArray, MarkerOffsetsAndRotations) {
    std::vector<BoneW> b = Chain();
    MarkerW m0, m2;
    m2.parent = 3;
    LoadedBones p(AnimW_BoneArray(b, {m0, m0, m2}));
    const MarkerOffsetter off = {2, 1, 0, 0};
    MarkerRotater rot[4] = {};
    // 99 matches none of the three markers, so no rotation applies. Left at zero, all four entries
    // would name marker 0.
    for (auto& r : rot)
        r.marker = 99;
    Mtx_t bones[4], markers[3];
    // The height offset is 0 here and 0.5 is a separate raise that moves both roots. Marker 2 on
    // bone 3 gets y = 0.5 + 1 = 1.5.
    BoneArray_MakeMtx_MarkerOffset(p.get(), 0, bones, markers, 0, &off, 1, 0.5f, rot);
    ExpectRow(markers[2], 3, 5, 1.5f, 0); // raised by 1 in y, and the root by 0.5
    ExpectRow(markers[0], 3, 0, 0.5f, 0);
}

TEST(BoneArray, MaskCopiesExactlyAtZeroAndOneAndBlendsBetween) {
    LoadedBones a(AnimW_BoneArray(Chain())), b(AnimW_BoneArray(Chain())), d(AnimW_BoneArray(Chain()));
    for (int i = 0; i < 4; ++i) {
        // Both rotations have unit length: 0.01 + 0.04 + 0.09 + 0.86 = 1, and 0.36 + 0.64 = 1.
        BoneArray_Bone(a.get(), i)->rot = {0.1f, 0.2f, 0.3f, 0.927362f};
        BoneArray_Bone(b.get(), i)->rot = {0.0f, 0.6f, 0.0f, 0.8f};
        BoneArray_Bone(b.get(), i)->pos = {{4, 4, 4}};
    }
    const float w[4] = {0.0f, 1.0f, 0.5f, 0.0f};
    // Weight 0 takes a's bone and weight 1 takes b's, bit for bit, hence the exact comparisons. At
    // 0.5 the x of 1 and 4 gives 2.5.
    BoneArray_Mask(d.get(), a.get(), b.get(), w);
    EXPECT_EQ(BoneArray_Bone(d.get(), 0)->rot.w, 0.927362f);
    EXPECT_EQ(BoneArray_Bone(d.get(), 1)->rot.w, 0.8f);
    EXPECT_EQ(BoneArray_Bone(d.get(), 1)->pos.x, 4.0f);
    EXPECT_EQ(BoneArray_Bone(d.get(), 2)->pos.x, 0.5f * (1 + 4));
    EXPECT_NE(BoneArray_Bone(d.get(), 2)->rot.w, 0.8f);
    // Parents and types stay.
    EXPECT_EQ(BoneArray_Bone(d.get(), 2)->parent, 1);

    BoneArray_Add(d.get(), a.get(), b.get());
    Q_t want;
    // The order of the product shows in x: one order gives about -0.1, the other 0.26.
    Q_MulQ(&want, &BoneArray_Bone(a.get(), 0)->rot, &BoneArray_Bone(b.get(), 0)->rot);
    EXPECT_FLOAT_EQ(BoneArray_Bone(d.get(), 0)->rot.x, want.x);

    // The clone belongs to the caller, who ends it with BoneArray_Delete.
    BoneArray* c = BoneArray_Clone(a.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(BoneArray_Bone(c, 3)->rot.w, 0.927362f);
    BoneArray_Delete(c);
}

TEST(BoneArray, MalformedSetsAreRefusedNamingTheFile) {
    std::vector<BoneW> badParent = Chain();
    // A parent must have a lower index than its child, so a bone that names itself is refused.
    badParent[2].parent = 2;
    std::vector<BoneW> pastEnd = Chain();
    pastEnd[1].parent = 9;
    MarkerW farMarker;
    // Bones run from 0 to 3, so 4 is the first index out of range.
    farMarker.parent = 4;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int cut;
        const char* report;
    } cases[] = {
        {"parent not before its child", AnimW_BoneArray(badParent), 0, "parent out of range at bone 2"},
        {"parent past the bones", AnimW_BoneArray(pastEnd), 0, "parent out of range at bone 1"},
        {"marker parent past the bones", AnimW_BoneArray(Chain(), {farMarker}), 0, "at marker 0"},
        {"record cut short", AnimW_BoneArray(Chain()), 8, "fewer bytes"},
        {"count past the capacity", AnimW_BoneArray(Chain(), {}, 3), 0, "counts past"},
    };
    for (const auto& c : cases) {
        ReportCapture capture;
        std::vector<uint8_t> bytes = c.bytes;
        bytes.resize(bytes.size() - size_t(c.cut));
        LoadedBones p(bytes, "chars/bad.wii");
        EXPECT_FALSE(p.ok) << c.what;
        // A refused set counts no bones, so a loop over it does nothing.
        EXPECT_EQ(BoneArray_NumBones(p.get()), 0) << c.what;
        EXPECT_NE(gReports.find("chars/bad.wii"), std::string::npos) << c.what;
        EXPECT_NE(gReports.find(c.report), std::string::npos) << c.what << ": " << gReports;
    }
}

TEST(SkelBone, NamesAndMarkers) {
    // Names are matched with their case, and an unknown name gives -1.
    EXPECT_EQ(SkelBone_StringToType("l clavicle"), 37);
    EXPECT_EQ(SkelBone_StringToType("L Clavicle"), -1);
    EXPECT_EQ(SkelBone_StringToType("l backleg04"), 238);
    // The function is given no size, so the buffer must be large enough for the name.
    char name[32];
    SkelBone_TypeToString2(40, name);
    EXPECT_STREQ(name, "l hand");
    EXPECT_EQ(SkelMarker_GetSkelMarker(0x13CD95FD), 0x21);
    EXPECT_EQ(SkelMarker_GetSkelMarker(0x363BD6D8), 0x89);
    EXPECT_EQ(SkelMarker_GetSkelMarker(0x12345678), 0);
}

TEST(SkelAnim, StreamedAnimationAnimatesAPose) {
    // Slot 0 (pelvis): position and rotation; slot 1 (spine): rotation only; slot 2: no tracks.
    SkelAnimW a;
    a.start = 0;
    a.end = 4800;
    // A slot holds its position, rotation and scale track numbers, then its bone type; -1 means no
    // track.
    a.slots = {{0, 1, -1, 31}, {-1, 2, -1, 32}, {-1, -1, -1, 30}};
    a.notes = 3;
    const float s = std::sqrt(0.5f);
    // In the 16-bit track 32767 stands for 1, so track 2 goes from no turn to a half turn about x.
    // At time 2400 it is a quarter turn, x = sqrt(0.5).
    LoadedAnim anim(a, {AnimTrackWriter(KEY_LINV).KeyV(0, {{0, 0, 0}}).KeyV(4800, {{0, 2, 0}}),
                        AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(4800, {0, 0, s, s}),
                        AnimTrackWriter(KEY_LINQ16).KeyQ16(0, 0, 0, 0, 32767).KeyQ16(4800, 32767, 0, 0, 0),
                        AnimTrackWriter(KEY_NOTE).Note(100, 1)});
    ASSERT_TRUE(anim.ok);
    SkelAnim* sa = anim.get();
    EXPECT_EQ(SkelAnim_NumAnims(sa), 3);
    EXPECT_EQ(SkelAnim_BoneType(sa, 1), 32);
    EXPECT_EQ(SkelAnim_ScaleAnim(sa, 0), nullptr);
    ASSERT_NE(SkelAnim_Notetrack(sa), nullptr);
    EXPECT_EQ(SkelAnim_Notetrack(sa)->numKeys, 1);
    EXPECT_EQ(SkelAnim_Duration(sa), 4800.0f);
    sa->startTime = 0;
    SkelAnim_UpdateInterval(sa);
    EXPECT_EQ(sa->endTime, 4800.0f);

    LoadedBones p(AnimW_BoneArray(Chain()));
    // Values left from before: the scale must be overwritten, because bone 2 has a slot, and bone
    // 3's position must survive, because it has none.
    BoneArray_Bone(p.get(), 2)->scale = {{3, 3, 3}};
    BoneArray_Bone(p.get(), 3)->pos = {{9, 9, 9}};
    // Indexed by bone and holding slot numbers: bone 1 takes slot 0 and bone 2 slot 1.
    const s16 slots[4] = {-1, 0, 1, -1};
    u16 cursors[12] = {};
    BoneArray_Animate(p.get(), sa, slots, 2400, cursors);
    EXPECT_FLOAT_EQ(BoneArray_Bone(p.get(), 1)->pos.y, 1.0f);
    EXPECT_NEAR(BoneArray_Bone(p.get(), 2)->rot.x, std::sqrt(0.5f), 1e-4f);
    EXPECT_EQ(BoneArray_Bone(p.get(), 2)->scale.x, 1.0f); // no scale track: unit scale
    EXPECT_EQ(BoneArray_Bone(p.get(), 3)->pos.x, 9.0f);   // no slot: untouched
}

TEST(SkelAnim, BadTracksInAStreamedAnimationBecomeNone) {
    SkelAnimW a;
    // Tracks 0 to 2 are bad in three different ways and track 3 is good. A bad track reads as null
    // while the animation itself still loads.
    a.slots = {{0, 1, -1, 31}, {2, 3, -1, 32}};
    ReportCapture capture;
    LoadedAnim anim(a,
                    {AnimTrackWriter(KEY_LINV).KeyV(5, {}).KeyV(1, {}), // out of order
                     AnimTrackWriter(KEY_LINV).KeyV(0, {}).KeyV(1, {}), // a vector track as a rotation
                     AnimTrackWriter(KEY_LINV).KeyV(0, {}).CountOverride(500),
                     AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1})},
                    "anim 1234");
    ASSERT_TRUE(anim.ok);
    EXPECT_EQ(SkelAnim_PosAnim(anim.get(), 0), nullptr);
    EXPECT_EQ(SkelAnim_RotAnim(anim.get(), 0), nullptr);
    EXPECT_EQ(SkelAnim_PosAnim(anim.get(), 1), nullptr);
    EXPECT_NE(SkelAnim_RotAnim(anim.get(), 1), nullptr);
    EXPECT_NE(gReports.find("anim 1234"), std::string::npos);
    EXPECT_NE(gReports.find("out of order"), std::string::npos);
    EXPECT_NE(gReports.find("rotation track"), std::string::npos);

    SkelAnimW many;
    // A bad slot count, unlike a bad track, refuses the whole animation.
    many.slotCountOverride = 65;
    LoadedAnim tooMany(many, {});
    EXPECT_EQ(SkelAnim_NumAnims(tooMany.get()), 0);
}

TEST(SkelAnim, OverlappingTrackOffsetsAreRefusedNamingTheFile) {
    // Two slots: rotation tracks 0 and 1, laid one after the other; references moved by the shifts.
    const Q_t turn = {0, 0, std::sqrt(0.5f), std::sqrt(0.5f)};
    const std::vector<AnimTrackWriter> tracks = {
        AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(4800, turn),
        AnimTrackWriter(KEY_LINQ).KeyQ(0, turn).KeyQ(4800, {0, 0, 0, 1}),
        AnimTrackWriter(KEY_NOTE).Note(100, 1)};
    const int trackBytes = int(tracks[0].Bytes().size());
    struct Case {
        const char* what;
        int secondRot; // track of slot 1's rotation
        std::vector<SkelAnimW::RefShift> shifts;
        bool ok;
    };
    // A slot has three references, so slot 1's rotation is number 1 * 3 + 1 = 4, and -1 is the
    // note track's. A shift is in bytes. Two references may share a track's start, but none may
    // begin within another track.
    const Case cases[] = {
        {"apart", 1, {}, true},
        {"one track shared", 0, {}, true},
        {"inside the first key", 0, {{4, 8}}, false},
        {"on the second key", 0, {{4, (trackBytes - 8) / 2}}, false},
        {"reaching back into the track before", 1, {{4, -8}}, false},
        {"note track inside a track", 1, {{-1, -4 * 4}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkelAnimW a;
        a.end = 4800;
        a.slots = {{-1, 0, -1, 31}, {-1, c.secondRot, -1, 32}};
        a.notes = 2;
        a.refShifts = c.shifts;
        ReportCapture capture;
        LoadedAnim anim(a, tracks, "mission.str");
        EXPECT_EQ(anim.ok, c.ok) << gReports;
        if (!c.ok) {
            EXPECT_EQ(SkelAnim_NumAnims(anim.get()), 0);
            EXPECT_NE(gReports.find("mission.str"), std::string::npos) << gReports;
            EXPECT_NE(gReports.find("lies inside"), std::string::npos) << gReports;
            continue;
        }
        // Converted once: the keys read as written.
        const AnimTrack* second = SkelAnim_RotAnim(anim.get(), 1);
        ASSERT_NE(second, nullptr);
        Q_t q;
        u16 cursor = 0;
        float time = 0;
        // At time 0 the first key is read: w is 1 for track 0 and sqrt(0.5) for track 1. A shared
        // track converted twice would not give this.
        AnimTrack_Interp(second, &cursor, &time, &q.x);
        EXPECT_FLOAT_EQ(q.w, c.secondRot == 0 ? 1.0f : std::sqrt(0.5f));
        EXPECT_NE(SkelAnim_Notetrack(anim.get()), nullptr);
    }
}

TEST(Limbs, TableConvertsOrIsRefused) {
    LimbW l;
    PSMTX44Identity(&l.mtx);
    l.mtx.m[3][1] = 0.5f;
    l.meshKey = 0x1234;
    l.bone = 6;
    l.selection = 5;
    const uint32_t keys[3] = {1, 2, 3};
    // The same limb is written twice, so reading limb 1 also tests the distance between records.
    Loaded ok(AnimW_Limbs({l, l}, keys));
    ASSERT_TRUE(Limbs_Fix(ok.data(), ok.size, "limbs.wii"));
    const Limbs* t = static_cast<const Limbs*>(ok.data());
    ASSERT_EQ(Limbs_NumLimbs(t), 2);
    EXPECT_EQ(t->meshKeys[2], 3u);
    EXPECT_EQ(Limbs_Limb(t, 1)->mtx.m[3][1], 0.5f);
    EXPECT_EQ(Limbs_Limb(t, 1)->bone, 6);
    EXPECT_EQ(Limbs_Limb(t, 1)->selection, 5);
    EXPECT_EQ(Limbs_Limb(t, 1)->meshKey, 0x1234u);

    ReportCapture capture;
    std::vector<uint8_t> cut = AnimW_Limbs({l, l}, keys);
    cut.resize(cut.size() - 4);
    Loaded bad(cut);
    EXPECT_FALSE(Limbs_Fix(bad.data(), bad.size, "limbs.wii"));
    EXPECT_EQ(Limbs_NumLimbs(static_cast<const Limbs*>(bad.data())), 0);
    EXPECT_NE(gReports.find("limbs.wii"), std::string::npos);
}

TEST(SkelAnim, AStreamedAnimationWithoutAFiniteIntervalIsRefusedNamingTheFile) {
    const float inf = std::numeric_limits<float>::infinity();
    // The last pair is finite at both ends, but its length of 6e38 is more than a float can hold.
    // The track itself is good, so the interval alone causes the refusal.
    const struct {
        float start, end;
    } cases[] = {{0, inf}, {-inf, 4800}, {0, std::nanf("")}, {-3e38f, 3e38f}};
    for (const auto& c : cases) {
        SkelAnimW a;
        a.start = c.start;
        a.end = c.end;
        a.slots = {{-1, 0, -1, 31}};
        ReportCapture capture;
        LoadedAnim anim(a, {AnimTrackWriter(KEY_LINQ).KeyQ(0, {0, 0, 0, 1}).KeyQ(4800, {0, 0, 0, 1})},
                        "mission.str");
        EXPECT_FALSE(anim.ok) << c.start << " " << c.end;
        EXPECT_EQ(SkelAnim_NumAnims(anim.get()), 0);
        EXPECT_NE(gReports.find("mission.str"), std::string::npos) << gReports;
    }
}
