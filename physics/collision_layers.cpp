/*
 * Decides from two 32-bit filter infos whether two objects, or a ray and an object, may collide.
 * The pair and ray queries both hand their infos to IsEnabled, which holds the whole rule and
 * reads one row of the mask matrix. The constructor leaves every layer open to every other, so
 * SetLayerMatrix has to run before the table of named layers counts. The editing methods write
 * both sides of a pair, and IsEnabled depends on that symmetry.
 */
#include "physics/collision_layers.h"

#include <initializer_list>

namespace {

// What each named layer collides with (layer 0: with every layer).
const std::initializer_list<u8> kCollidesWith[kNumCollisionLayers] = {
    {}, // layer_none
    {0,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 16, 17, 18,
     19, 20, 21, 22, 23, 43, 44, 45, 46, 47, 48, 51, 52, 53, 54, 55}, // layer_static
    {0,  1,  3,  5,  6,  7,  8,  9,  11, 12, 14, 16, 17, 18, 19,
     20, 21, 22, 23, 43, 45, 46, 47, 48, 51, 52, 53, 54, 55}, // layer_static_ncc
    {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14, 16, 17,
     18, 19, 20, 21, 22, 23, 43, 44, 45, 47, 48, 51, 52, 53, 54, 55}, // layer_static_nlc
    {0,  1,  3,  5,  6,  7,  8,  9,  11, 12, 14, 16, 17, 18,
     19, 20, 21, 22, 23, 43, 44, 47, 48, 51, 52, 53, 54, 55}, // layer_static_nvlc
    {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 14, 16, 17, 18,
     19, 20, 21, 22, 23, 43, 44, 45, 46, 47, 50, 51, 52, 53, 55}, // layer_dynamic
    {0,  1,  2,  3,  4,  6,  10, 11, 12, 14, 16, 17, 18, 19,
     20, 21, 22, 23, 43, 44, 45, 46, 47, 48, 51, 52, 53, 55}, // layer_dynamic_chain
    {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 14, 16,
     17, 19, 20, 21, 22, 23, 43, 45, 46, 47, 51, 52, 53, 55}, // layer_dynamic_ncc
    {0,  1,  2,  3,  4,  5,  7,  8,  9,  10, 11, 12, 14, 16,
     17, 18, 19, 20, 21, 22, 23, 43, 44, 47, 51, 52, 53, 55}, // layer_dynamic_nvlc
    {0,  1,  2,  3,  4,  5,  7,  8,  9,  11, 12, 14, 17, 18, 19,
     20, 21, 22, 23, 28, 43, 44, 45, 46, 47, 48, 51, 52, 53, 55}, // layer_dynamic_pushbox
    {0,  1,  3,  5,  6,  7,  8,  11, 12, 14, 16, 17, 18, 19,
     20, 21, 22, 23, 43, 44, 45, 46, 47, 48, 51, 52, 53, 55}, // layer_pressure_plate
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 17},               // layer_debris
    {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
     14, 16, 17, 20, 21, 22, 23, 43, 46, 47, 51, 52, 53}, // layer_ragdoll
    {0, 41},                                              // layer_ragdoll_finish
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 17},           // layer_grapple
    {0, 18},                                              // layer_grappletarget
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 17},              // layer_pushbox_ray
    {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
     14, 16, 20, 21, 22, 23, 45, 46, 47, 51, 52, 53}, // layer_projectile
    {0,  1,  2,  3,  4,  5,  6,  8,  9,  10, 15, 18, 19,
     20, 21, 22, 23, 30, 34, 36, 37, 38, 39, 51, 53, 56},                                   // layer_player
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 19, 20, 21, 22, 23, 31, 35, 37, 38, 39, 52, 55}, // layer_ai
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 17, 18, 19, 20, 21, 32, 36, 38, 43, 44, 55},     // layer_car
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 17, 18, 19, 20, 21, 32, 36, 38, 43, 55},         // layer_car_ncc
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 17, 18, 19, 26, 51, 54, 55, 56},                 // layer_phantom
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 17, 18, 19, 27, 51, 55}, // layer_phantom_ai
    {0, 29, 30},                                                    // layer_trigger_player
    {0, 29, 31},                                                    // layer_trigger_ai
    {0, 22, 43, 52},                                                // layer_trigger_phantom
    {0, 23},                                                        // layer_trigger_phantom_ai
    {0, 9},                                                         // layer_trigger_pushbox
    {0, 24, 25},                                                    // layer_zone
    {0, 18, 24},                                                    // layer_eventbox_player
    {0, 19, 25, 55},                                                // layer_eventbox_ai
    {0, 20, 21},                                                    // layer_wall_car
    {0, 44},                                                        // layer_wall_camera
    {0, 18},                                                        // layer_wall_player
    {0, 19, 55},                                                    // layer_wall_ai
    {0, 18, 20, 21},                                                // layer_wall_playercar
    {0, 18, 19, 55},                                                // layer_wall_person
    {0, 18, 19, 20, 21, 55},                                        // layer_wall_personcar
    {0, 18, 19, 44, 55},                                            // layer_wall_personcamera
    {0, 45},                                                        // layer_wall_vision
    {0, 13},                                                        // layer_wall_ragdoll_finish
    {0, 43},                                                        // layer_wall_bullet
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 20, 21, 26, 42, 43, 54}, // layer_bullet
    {0, 1, 3, 4, 5, 6, 8, 9, 10, 20, 33, 39},                       // layer_camera
    {0, 1, 2, 3, 5, 6, 7, 9, 10, 17, 40},                           // layer_vision
    {0, 1, 2, 5, 6, 7, 9, 10, 12, 17},                              // layer_lockon
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 17},                     // layer_wheel
    {0, 1, 2, 3, 4, 6, 9, 10},                                      // layer_explosion
    {0, 50},                                                        // layer_ring
    {0, 5, 49},                                                     // layer_peg
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 17, 18, 22, 23},         // layer_person_collision
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 17, 19, 26, 55, 56},     // layer_phantom_aionly
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 17, 18},                 // layer_phantom_player_only
    {0, 1, 2, 3, 4, 22, 43, 54},                                    // layer_pickup_item
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 19, 20, 21, 22, 23, 31, 35, 37, 38, 39, 52}, // layer_ai_noplayer
    {0, 18, 22, 52}, // layer_wall_player_phantom
};

} // namespace

// The index is the layer number, so the order must match the CollisionLayer enum and the rows of
// the table above: entry 5 is "layer_dynamic", LAYER_DYNAMIC is 5, and row 5 lists its partners. A
// layer inserted in the middle shifts all three, and also the numbers written inside the rows. A
// name left out would not stop the build but leave a null pointer at the end. The extern
// declaration in the header is what makes this const array visible to other source files.
const char* const gapzCollisionLayers[kNumCollisionLayers] = {
    "layer_none",
    "layer_static",
    "layer_static_ncc",
    "layer_static_nlc",
    "layer_static_nvlc",
    "layer_dynamic",
    "layer_dynamic_chain",
    "layer_dynamic_ncc",
    "layer_dynamic_nvlc",
    "layer_dynamic_pushbox",
    "layer_pressure_plate",
    "layer_debris",
    "layer_ragdoll",
    "layer_ragdoll_finish",
    "layer_grapple",
    "layer_grappletarget",
    "layer_pushbox_ray",
    "layer_projectile",
    "layer_player",
    "layer_ai",
    "layer_car",
    "layer_car_ncc",
    "layer_phantom",
    "layer_phantom_ai",
    "layer_trigger_player",
    "layer_trigger_ai",
    "layer_trigger_phantom",
    "layer_trigger_phantom_ai",
    "layer_trigger_pushbox",
    "layer_zone",
    "layer_eventbox_player",
    "layer_eventbox_ai",
    "layer_wall_car",
    "layer_wall_camera",
    "layer_wall_player",
    "layer_wall_ai",
    "layer_wall_playercar",
    "layer_wall_person",
    "layer_wall_personcar",
    "layer_wall_personcamera",
    "layer_wall_vision",
    "layer_wall_ragdoll_finish",
    "layer_wall_bullet",
    "layer_bullet",
    "layer_camera",
    "layer_vision",
    "layer_lockon",
    "layer_wheel",
    "layer_explosion",
    "layer_ring",
    "layer_peg",
    "layer_person_collision",
    "layer_phantom_aionly",
    "layer_phantom_player_only",
    "layer_pickup_item",
    "layer_ai_noplayer",
    "layer_wall_player_phantom",
};

HavokGroupFilter::HavokGroupFilter() {
    // All ones means that, until a mask is changed, only a shared non-zero group keeps two objects
    // apart.
    for (u64& m : mavMasks)
        m = ~u64(0);
}

// The group is tested before the layers. Infos 0x00030005 and 0x00030001 share group 3 and never
// collide, though layers 5 and 1 may. With 0x00040001 as the second, the groups differ and bit 1
// of row 5 decides; the fixed matrix sets it, so they collide.
bool HavokGroupFilter::IsEnabled(u32 fa, u32 fb) const {
    const u32 group = fa >> 16;
    // Group 0 means no group: two objects that both carry it still go on to the layer test. The
    // shift binds tighter than the comparison, so this compares the two group numbers.
    if (group != 0 && group == fb >> 16) return false;
    // Reads only the first object's row, so the answer is the same in either order only while the
    // matrix is symmetric. Masking with 63 keeps the index inside the array and the shift below
    // 64; a layer value of 69 would read as 5.
    return (mavMasks[fa & 63] >> (fb & 63)) & 1;
}

bool HavokGroupFilter::isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const {
    return IsEnabled(a.getCollisionFilterInfo(), b.getCollisionFilterInfo());
}

// A ray follows the pair rule, so one that carries an object's non-zero group passes through that
// object.
bool HavokGroupFilter::isCollisionEnabled(const hkpWorldRayCastInput& ray, const hkpCollidable& b) const {
    return IsEnabled(ray.m_filterInfo, b.getCollisionFilterInfo());
}

// Sets the pair in both rows: for layers 5 and 1, row 5 gains bit 1 and row 1 gains bit 5. The one
// being shifted has to be 64 bits wide, as layers from 32 up would overflow an int. A layer paired
// with itself just sets the same bit twice.
void HavokGroupFilter::enableCollisionsBetween(int a, int b) {
    mavMasks[a & 63] |= u64(1) << (b & 63);
    mavMasks[b & 63] |= u64(1) << (a & 63);
}

// Clears both sides, and layer 0 gets no special treatment: parting it from another layer here
// really stops those collisions.
void HavokGroupFilter::disableCollisionsBetween(int a, int b) {
    mavMasks[a & 63] &= ~(u64(1) << (b & 63));
    mavMasks[b & 63] &= ~(u64(1) << (a & 63));
}

// Visits each row once. With layersA 0x2 (layer 1) and layersB 0x60 (layers 5 and 6), row 1 gains
// 0x60 and rows 5 and 6 gain 0x2. An empty set on either side changes nothing, and a layer in both
// sets takes both masks.
void HavokGroupFilter::enableCollisionsUsingBitfield(u64 layersA, u64 layersB) {
    for (int l = 0; l < 64; ++l) {
        if ((layersA >> l) & 1) mavMasks[l] |= layersB;
        if ((layersB >> l) & 1) mavMasks[l] |= layersA;
    }
}

// With the same sets, row 1 loses bits 5 and 6 and rows 5 and 6 lose bit 1; bits outside the two
// sets stay as they were.
void HavokGroupFilter::disableCollisionsUsingBitfield(u64 layersA, u64 layersB) {
    for (int l = 0; l < 64; ++l) {
        if ((layersA >> l) & 1) mavMasks[l] &= ~layersB;
        if ((layersB >> l) & 1) mavMasks[l] &= ~layersA;
    }
}

// Gives the same matrix whatever the masks held before, so it may be called again, but it also
// drops any pair changed by hand. The clearing has to come first, or it would wipe the rows added
// after it.
void HavokGroupFilter::SetLayerMatrix() {
    // Nothing collides among layers 1-63, layer 0 with everything, then the named layers' rows.
    disableCollisionsUsingBitfield(~u64(1), ~u64(1));
    // Fills row 0 and sets bit 0 in all 64 rows. The unnamed layers 57 to 63 get nothing more, so
    // they collide with layer 0 alone.
    enableCollisionsUsingBitfield(u64(1), ~u64(0));
    // Starts at 1 because row 0 is already full and its table entry is empty. Each entry sets both
    // sides, so one mention is enough to join two layers, and parting them means removing both
    // mentions: 50 from row 5 and 5 from row 50.
    for (int l = 1; l < kNumCollisionLayers; ++l)
        for (u8 with : kCollidesWith[l])
            enableCollisionsBetween(l, with);
}
