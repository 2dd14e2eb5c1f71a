/*
 * Answers a request for a move in a mood with the animation to play and how to play it. The
 * constructor hashes descriptor rows into buckets under a key built from move and mood, SearchHash
 * picks one node for a key, and GetAnimData widens the request until something matches, then adds
 * traits from two constant tables. Those tables and the name list share one numbering of moves, so
 * they have to change together. Lookups leave the buckets as they are; KeepMasks rewrites the mask
 * pointers in them.
 */
#include "anim/anim_table.h"

#include <cmath>
#include <cstring>

#include "core/crc32.h"
#include "core/eng_math.h"
#include "host/os/os.h"

// A name's position is the move number that rows store in a byte and that AnimTable_avMoves is
// indexed by. Inserting a name in the middle renumbers the later ones, so the traits must shift
// with it. Position 0 doubles as the answer for unknown names.
const char* const AnimTable::mazMoves[kAnimTableNumMoves] = {
    "default",
    "idle",
    "spawn",
    "turnleft",
    "turnright",
    "walkfwd",
    "walkbwd",
    "walkleft",
    "walkright",
    "runfwd",
    "runbwd",
    "runleft",
    "runright",
    "runintro",
    "runoutro",
    "block",
    "jump",
    "jumpfwd",
    "jumpdouble",
    "walljumpin",
    "walljumpstall",
    "walljumpjump",
    "walljumpfall",
    "fall",
    "fallfar",
    "fallveryfar",
    "land",
    "landwalk",
    "landrun",
    "landhard",
    "landveryhard",
    "knockback",
    "alertin",
    "alert",
    "alertout",
    "randomidle",
    "deathwater",
    "deathtemptation",
    "hitlaser",
    "hitmelee",
    "hitmeleeback",
    "dizzy",
    "dizzyair",
    "dizzyland",
    "dizzylandhard",
    "glide_in",
    "glide_forward",
    "glide_left",
    "glide_right",
    "glide_out",
    "glide_land",
    "pushboxfreeform_in",
    "pushboxfreeform_forward",
    "pushboxfreeform_backward",
    "pushboxfreeform_idle",
    "pushboxfreeform_out",
    "ledge_idle",
    "ledge_in",
    "ledge_pullup",
    "ledge_downgrab",
    "ledge_pullup_fail",
    "ledge_pullup_left",
    "ledge_pullup_right",
    "throw",
    "grapple",
    "grapple_air",
    "grapple_ground",
    "grapple_ground_idle",
    "grapple_swing",
    "grapple_pull",
    "prone",
    "prone_out",
    "interact_in",
    "interact",
    "interact_out",
};

const char* const AnimTable::mazMoods[kAnimTableNumMoods] = {"default", "cautious", "afraid", "aggressive",
                                                             "shocked", "alert",    "raining"};

// Indexed by move number, in the order of mazMoves: entry 5, "walkfwd", is category 1 and loops,
// while entry 9, "runfwd", is category 2 and loops.
const AnimTableMove AnimTable_avMoves[kAnimTableNumMoves] = {
    {0, 1, 0}, {0, 1, 0},  {0, 0, 0}, {0, 1, 0},  {0, 1, 0},  {1, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 1, 0},
    {2, 1, 0}, {2, 1, 0},  {2, 1, 0}, {2, 1, 0},  {0, 0, 0},  {0, 0, 0}, {0, 1, 0}, {8, 0, 0}, {8, 0, 0},
    {8, 0, 0}, {8, 0, 0},  {0, 0, 0}, {8, 0, 0},  {0, 0, 0},  {9, 1, 0}, {9, 1, 0}, {9, 1, 0}, {5, 0, 0},
    {6, 0, 0}, {7, 0, 0},  {5, 0, 0}, {5, 0, 0},  {15, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0},
    {9, 0, 0}, {11, 0, 0}, {0, 0, 0}, {12, 0, 0}, {12, 0, 0}, {0, 0, 0}, {0, 1, 0}, {5, 0, 0}, {5, 0, 0},
    {8, 0, 0}, {8, 1, 0},  {8, 1, 0}, {8, 1, 0},  {8, 0, 0},  {5, 0, 0}, {8, 0, 0}, {1, 1, 0}, {1, 1, 0},
    {0, 1, 0}, {8, 0, 0},  {0, 1, 0}, {0, 0, 0},  {0, 0, 0},  {0, 0, 0}, {8, 0, 0}, {2, 1, 0}, {2, 1, 0},
    {0, 0, 0}, {8, 0, 0},  {8, 0, 0}, {0, 0, 0},  {0, 1, 0},  {8, 0, 0}, {0, 0, 0}, {0, 1, 0}, {12, 0, 0},
    {0, 0, 0}, {0, 1, 0},  {0, 0, 0},
};

// The first index is the category being left and the second the one being entered. The table is
// not symmetric: going from 0 to 3 gives 3, but from 3 to 0 gives 1.
const s32 AnimTable_avTransitions[16][16] = {
    {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {3, 0, 2, 3, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 2, 0, 3, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3},
    {3, 2, 2, 3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {3, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 0, 1, 3, 3, 3, 3, 3, 3}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 3}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, {1, 1, 1, 1, 1, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 3}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
};

// Rows with an equal key are all kept, chained in row order, and become random alternatives. Move
// 5 in mood 1 has key 0x01000005, which falls in bucket 130 of 251. A bucket head whose anim is 0
// counts as empty and is filled in place; later rows for that bucket get heap nodes. Row counts
// above 70 are cut.
AnimTable::AnimTable(const AnimTableDesc* desc) : mpBuckets(new Node[kBuckets]()) {
    const u32 rows = desc->numRows < u32(kAnimTableMaxRows) ? desc->numRows : u32(kAnimTableMaxRows);
    for (u32 r = 0; r < rows; ++r) {
        const AnimTableRow& row = desc->rows[r];
        const s32 key = s32(row.move | u32(row.mood) << 24);
        Node* n = &mpBuckets[u32(key) % kBuckets];
        while (n->next)
            n = n->next;
        if (n->anim) {
            n->next = new Node();
            n = n->next;
        }
        // A speed or blend rate that is not a number would carry into the pose: none.
        const bool finite = std::isfinite(row.velocity) && std::isfinite(row.blendRate);
        if (!finite)
            OSReport("AnimTable: the row of animation %08x has velocity %g and blend rate %g; taken as 0\n",
                     row.anim, double(row.velocity), double(row.blendRate));
        *n = Node{key,
                  row.anim,
                  row.maskAnim,
                  row.mask.get(),
                  std::isfinite(row.velocity) ? row.velocity : 0.0f,
                  std::isfinite(row.blendRate) ? row.blendRate : 0.0f,
                  row.randomRekick,
                  row.maskAiming,
                  nullptr};
    }
}

AnimTable::~AnimTable() {
    // The heads live inside the array, so the walk starts at next and frees just the chained
    // nodes.
    for (int b = 0; b < kBuckets; ++b) {
        Node* n = mpBuckets[b].next;
        while (n) {
            Node* next = n->next;
            delete n;
            n = next;
        }
    }
    delete[] mpBuckets;
}

void AnimTable::KeepMasks() {
    for (int b = 0; b < kBuckets; ++b)
        for (Node* n = &mpBuckets[b]; n; n = n->next)
            AnimTableMgr::KeepMask(n->mask);
}

// Different keys can share a bucket, so the full key is compared. With several matches one is
// drawn at random from the first ten; a single match draws no random number. Returns null if
// nothing matches.
const AnimTable::Node* AnimTable::SearchHash(int move, int mood) const {
    const s32 key = s32(u32(move) | u32(mood) << 24);
    const Node* found[kMaxChoices];
    int count = 0;
    for (const Node* n = &mpBuckets[u32(key) % kBuckets]; n && n->anim && count < kMaxChoices; n = n->next)
        if (n->key == key) found[count++] = n;
    if (!count) return nullptr;
    return count == 1 ? found[0] : found[eng::rand() % count];
}

// Tries the exact mood, then mood 0 of the same move, then move 0 in mood 0. If even that is
// absent, out is left untouched. The duration, the end callback with its data and mbDiscard are
// not written here, so the caller has to set them.
void AnimTable::GetAnimData(AnimData* out, int move, int mood, int previousCategory) const {
    const Node* n = SearchHash(move, mood);
    if (!n) n = SearchHash(move, 0);
    if (!n) n = SearchHash(0, 0);
    if (!n) return;
    // The traits follow the row that was found, not the request: if "glide_in" fell back to
    // "default", the category is 0 and not 8. mMoveMood below still records what was asked for.
    const int m = n->key & 0xFF;
    const AnimTableMove& mv = AnimTable_avMoves[m < kAnimTableNumMoves ? m : 0];
    out->mAnim = n->anim;
    out->mMaskAnim = n->maskAnim;
    out->mpMask = n->mask;
    out->mfVelocity = n->velocity;
    out->mnMoveType = mv.category;
    out->mbLoop = mv.loop;
    out->mbFreeze = mv.freeze;
    // The mask keeps both indexes inside the 16 by 16 table; a previous category of -1 becomes 15,
    // whose row gives 3 throughout.
    out->mnTransition = u8(AnimTable_avTransitions[previousCategory & 15][mv.category & 15]);
    out->mbSyncSpeed = mv.category == 1 || mv.category == 2;
    out->mbRestart = u8(n->randomRekick);
    out->mbHoldMask = u8(n->maskAiming);
    out->mMoveMood = s32(u32(move) | u32(mood) << 24);
    out->mfBlendRate = previousCategory == 12 ? 0.0f : n->blendRate;
}

// Hashes the names one after another until one fits. Both a zero key and an unknown key give 0, so
// the result does not tell them from "default".
int AnimTable::ParseMoveFromCrc32(u32 key) {
    if (!key) return 0;
    for (int m = 0; m < kAnimTableNumMoves; ++m)
        if (Cinder::Crc32(mazMoves[m]).Value() == key) return m;
    return 0;
}
