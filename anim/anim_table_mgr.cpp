/*
 * Shares what characters would otherwise build for themselves: animation tables, mask weights per
 * skeleton and index maps between bone layouts. Each is built on first request and then found
 * again in a list held by one manager object. Animation tables are counted and their slots can be
 * reused, while weights and maps stay until Destroy, which ends the life of all pointers handed
 * out. When descriptor records are flushed, the manager moves its mask pointers to private copies
 * so that its caches keep working.
 */
#include <cstring>
#include <memory>
#include <vector>

#include "anim/anim_table.h"
#include "anim/bone_array.h"
#include "anim/skel_anim.h"
#include "core/crc32.h"
#include "core/files/database.h"
#include "core/script/desc_mgr.h"

namespace {

// An entry with refs 0 keeps its table, ready for the next request, until its slot is needed for
// another key.
struct TableEntry {
    AnimTable* table;
    int key;
    int refs;
};
// Shared by the stored bone-types hashes and the counts: data whose hash matches another layout
// never gets entries past its own elements.
struct MaskEntry {
    float* weights;
    const CharacterBlendMaskDesc* mask;
    u32 hash;
    int numBones;
};
// Both hashes and both counts identify a map. The table is owned here and has one element for each
// element of the from side.
struct TranslationEntry {
    u32 from, to;
    int fromCount, toCount;
    s16* table;
};

// A flush of blend masks the tables, the weights or characters read: they go on with copies.
struct Mgr : DescMgr::Holder {
    void DescsGoing() override;
    TableEntry tables[AnimTableMgr::kMaxTables];
    int numTables;
    // as many as the mission's skeletons, layouts and masks call for: none is refused
    std::vector<MaskEntry> masks;
    std::vector<TranslationEntry> translations;
    const BoneArray* reference;
    // Set before the search, so a missing descriptor is looked for once and not on each request.
    bool referenceLooked;
    // copies of masks whose file went, with the records they were made of (compared with their
    // contents as well: another record may come to lie where one went)
    std::vector<std::pair<const CharacterBlendMaskDesc*, std::unique_ptr<CharacterBlendMaskDesc>>> kept;
};

// Null before Create and after Destroy; the functions below test for that, so calls outside its
// life return null or do nothing.
Mgr* gpMgr;

const u32 kAnimTableType = Cinder::Crc32("animtable").Value();
const u32 kAnimTableMgrType = Cinder::Crc32("animtablemgr").Value();

// The from side's elements and their bone types, and the to side's.
struct Side {
    // The function and the pointer belong together: type casts side back to what it expects. This
    // lets a skeleton, an animation or the plain list of bone types go through one routine.
    int count;
    int (*type)(const void* side, int i);
    const void* side;
};

int PoseType(const void* p, int i) {
    return BoneArray_Bone(static_cast<const BoneArray*>(p), i)->type;
}
int AnimType(const void* a, int i) {
    return SkelAnim_BoneType(static_cast<const SkelAnim*>(a), i);
}
int IdentityType(const void*, int i) {
    return i;
}

// Builds or finds a map giving, for each from element, the index of the first to element of the
// same bone type, or -1. From types 4, 7, 9 to types 7, 4 gives 1, 0, -1. The first call also
// looks up the reference skeleton, which is why ReferenceBones gives null until then.
const s16* Translation(u32 fromHash, u32 toHash, const Side& from, const Side& to) {
    if (!gpMgr) return nullptr;
    if (!gpMgr->referenceLooked) {
        gpMgr->referenceLooked = true;
        if (const u32* key = static_cast<const u32*>(
                DescMgr::FindID(int(Cinder::Crc32("animtablemgr").Value()), int(kAnimTableMgrType))))
            gpMgr->reference = static_cast<const BoneArray*>(DB_GetBones(*key));
    }
    // The counts are compared as well, so a hash shared by two layouts of different size cannot
    // return a map that is too short.
    for (const TranslationEntry& t : gpMgr->translations)
        if (t.from == fromHash && t.to == toHash && t.fromCount == from.count && t.toCount == to.count)
            return t.table;
    s16* table = new s16[from.count > 0 ? from.count : 1];
    for (int i = 0; i < from.count; ++i) {
        const int type = from.type(from.side, i);
        table[i] = -1;
        for (int j = 0; j < to.count; ++j)
            if (to.type(to.side, j) == type) {
                table[i] = s16(j);
                break;
            }
    }
    // The vector may move its entries as it grows, but each map is its own allocation, so pointers
    // given out earlier stay valid.
    gpMgr->translations.push_back({fromHash, toHash, from.count, to.count, table});
    return table;
}

// Tables and cached weights reach the same copy of a mask through KeepMask. A holder whose pointer
// was moved likewise therefore still hits its cached weights in GetMask.
void Mgr::DescsGoing() {
    for (int i = 0; i < numTables; ++i)
        if (tables[i].table) tables[i].table->KeepMasks();
    for (MaskEntry& m : masks)
        AnimTableMgr::KeepMask(m.mask);
}

} // namespace

void AnimTableMgr::Create() {
    // The parentheses zero the object, which numTables, reference and referenceLooked rely on.
    if (!gpMgr) gpMgr = new Mgr();
}

// Reads the whole record to compare and copy it, so it has to be called while the outgoing
// record's memory is still intact.
void AnimTableMgr::KeepMask(const CharacterBlendMaskDesc*& mask) {
    if (!mask || !DescMgr::IsGoing(mask)) return;
    if (!gpMgr) {
        mask = nullptr;
        return;
    }
    for (const auto& [was, copy] : gpMgr->kept)
        if (was == mask && std::memcmp(copy.get(), mask, sizeof *mask) == 0) {
            mask = copy.get();
            return;
        }
    // The copy sits behind a unique_ptr, so its address holds when the list grows.
    gpMgr->kept.emplace_back(mask, std::make_unique<CharacterBlendMaskDesc>(*mask));
    mask = gpMgr->kept.back().second.get();
}

// Deletes tables whatever their reference count, so holders must be done with them first. The mask
// copies go with the manager object.
void AnimTableMgr::Destroy() {
    if (!gpMgr) return;
    for (int i = 0; i < gpMgr->numTables; ++i)
        delete gpMgr->tables[i].table;
    for (const MaskEntry& m : gpMgr->masks)
        delete[] m.weights;
    for (const TranslationEntry& t : gpMgr->translations)
        delete[] t.table;
    delete gpMgr;
    gpMgr = nullptr;
}

// Each successful call adds a reference to be given back with ReleaseAnimTable. With all 20 slots
// taken, the first unreferenced table is replaced; if all are in use the result is null.
AnimTable* AnimTableMgr::GetAnimTable(int key) {
    if (!gpMgr) return nullptr;
    for (int i = 0; i < gpMgr->numTables; ++i)
        if (gpMgr->tables[i].key == key) {
            ++gpMgr->tables[i].refs;
            return gpMgr->tables[i].table;
        }
    const auto* desc = static_cast<const AnimTableDesc*>(DescMgr::FindID(key, int(kAnimTableType)));
    // Tested before a slot is chosen, so an unknown key neither uses up a slot nor evicts a table.
    if (!desc) return nullptr;
    TableEntry* e = nullptr;
    if (gpMgr->numTables < kMaxTables) {
        e = &gpMgr->tables[gpMgr->numTables++];
    } else {
        for (int i = 0; i < gpMgr->numTables && !e; ++i)
            if (gpMgr->tables[i].refs == 0) e = &gpMgr->tables[i];
        if (!e) return nullptr;
        delete e->table;
    }
    *e = {new AnimTable(desc), key, 1};
    return e->table;
}

// Lowers the count, never below 0, and leaves the table built.
void AnimTableMgr::ReleaseAnimTable(int key) {
    if (!gpMgr) return;
    for (int i = 0; i < gpMgr->numTables; ++i)
        if (gpMgr->tables[i].key == key && gpMgr->tables[i].refs > 0) {
            --gpMgr->tables[i].refs;
            return;
        }
}

// Returns one weight per bone of the skeleton, in bone order, with 0 for bones the mask does not
// name. The array belongs to the manager.
const float* AnimTableMgr::GetMask(const CharacterBlendMaskDesc* mask, const BoneArray* skeleton) {
    if (!gpMgr || !mask || !skeleton) return nullptr;
    const u32 hash = BoneArray_BoneTypesHash(skeleton);
    const int n = BoneArray_NumBones(skeleton);
    for (const MaskEntry& m : gpMgr->masks)
        if (m.mask == mask && m.hash == hash && m.numBones == n) return m.weights;
    float* w = new float[n > 0 ? n : 1]();
    const u32 entries =
        mask->numEntries < u32(kBlendMaskMaxEntries) ? mask->numEntries : u32(kBlendMaskMaxEntries);
    // An entry applies to the first bone of its type, and a later entry for the same type
    // overwrites an earlier one.
    for (u32 e = 0; e < entries; ++e)
        for (int b = 0; b < n; ++b)
            if (BoneArray_Bone(skeleton, b)->type == mask->boneTypes[e]) {
                // a weight blends the base pose (0) into the overlay (1); none past them
                const float v = mask->weights[e];
                // The comparisons are arranged so that a weight that is not a number also ends as
                // 0.
                w[b] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
                break;
            }
    gpMgr->masks.push_back({w, mask, hash, n});
    return w;
}

const s16* AnimTableMgr::GetTranslationTable(const BoneArray* a, const BoneArray* b) {
    return Translation(BoneArray_BoneTypesHash(a), BoneArray_BoneTypesHash(b),
                       {BoneArray_NumBones(a), PoseType, a}, {BoneArray_NumBones(b), PoseType, b});
}

const s16* AnimTableMgr::GetTranslationTable(const BoneArray* pose, const SkelAnim* anim) {
    return Translation(BoneArray_BoneTypesHash(pose), SkelAnim_BoneTypesHash(anim),
                       {BoneArray_NumBones(pose), PoseType, pose}, {SkelAnim_NumAnims(anim), AnimType, anim});
}

// Indexed by bone type instead of bone number: the from side is the list of types itself, with 0
// standing in for its hash.
const s16* AnimTableMgr::GetTypesToBoneTranslationTable(const BoneArray* pose) {
    return Translation(0, BoneArray_BoneTypesHash(pose), {kSkelBoneNumTypes, IdentityType, nullptr},
                       {BoneArray_NumBones(pose), PoseType, pose});
}

const BoneArray* AnimTableMgr::ReferenceBones() {
    return gpMgr ? gpMgr->reference : nullptr;
}
