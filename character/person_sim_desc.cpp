// The "person" descriptor type: its table of rows (read by the descriptor manager's generic reader),
// its byte order and its look-up.
#include "character/person_sim_desc.h"

#include <cstdio>
#include <cstring>

#include "combat/attack_listener.h"
#include "core/crc32.h"
#include "core/script/desc_mgr.h"
#include "physics/trigger_mgr.h"

namespace {

// The hash is computed at compile time, and both PersonSimDesc_Register and PersonSimDesc_Find use
// it as the type key, so the two can't drift apart. The registration also passes the name as its
// own literal, so a rename has to change both strings together.
constexpr u32 kPersonType = Cinder::Crc32("person").Value();
// Pi / 180, written out as the nearest single-precision value.
constexpr f32 kDegToRad = 0.01745329238474369f;

// Used for the defaults of the DESC_ANGLE rows, whose limits are written in radians. Deg(30) gives
// about 0.5236 and Deg(90) about 1.5708, so a default can be compared directly with the 1.5708 or
// 3.14159 beside it. The DESC_COS and DESC_COS_HALF rows don't go through here: they pass plain
// numbers such as 45 or 60.
constexpr f32 Deg(f32 degrees) {
    return degrees * kDegToRad;
}
// Gives a DESC_KEY row the hash of a readable word as its default, as in Key("NORMAL") or
// Key("front"). Being constexpr, it adds no run-time hashing to the table.
constexpr s32 Key(const char* name) {
    // The hash is unsigned but the integer rows are given signed defaults, hence the cast. A hash
    // of 0x80000000 or above turns negative while keeping its 32 bits, so converting it back to
    // u32 gives the same key. The table writes its raw hexadecimal keys with the same s32 cast.
    return s32(Cinder::Crc32(name).Value());
}

// Names for the "flags" row of the "Properties" group. That row passes the count 2 as a literal
// instead of measuring this array, so adding or removing a name means changing the number there
// too.
const char* const apzPropertyFlags[] = {"slow_death_blow", "glide_use_wind"};

// Reading half of the converter pair for "attackableflags". Desc::Parsed takes plain functions, so
// this wraps the listener's parser in the text-to-int form the row needs. It has to understand the
// same words that AttackTypesToText produces, or a value written out as text would not read back
// as the same bits.
int AttackTypesFromText(const char* text) {
    return AttackListenerComponent::ParseAttackTypesFromString(text);
}
// Writing half of the pair: turns the bit set back into text in the caller's buffer. It works in
// two steps, because the listener's function is given only a buffer and no size, while the
// caller's buffer has a limit that must be kept. The full text is built locally first and then
// copied within that limit.
void AttackTypesToText(int bits, char* out, int outSize) {
    // The initialiser fills the whole array, so this is a terminated string even if the call below
    // writes nothing into it. The listener isn't told the length, so the full list of names, with
    // its terminator, has to fit in these 512 bytes.
    char text[512] = "";
    AttackListenerComponent::CreateStringFromAttackTypes(bits, text);
    // snprintf cuts the text to the space available and still terminates it: with outSize 8, seven
    // characters and the terminator are kept. An outSize of 0 writes nothing. It must not be
    // negative, because the cast to size_t would turn that into a huge limit. Going through "%s"
    // keeps a percent sign in the text from being taken as a format.
    std::snprintf(out, size_t(outSize), "%s", text);
}
// Shared by two rows, "group" under "triggers" and "affectedgroup" under "melee", so both accept
// the same group names. A change in the parsing therefore affects both fields. Each of the two
// rows has 0x10000000 as its default, given as a number and not as text to be parsed.
int CollisionGroupsFromText(const char* text) {
    return TriggerMgr::ParseCollisionFilterStr(text);
}
// Counterpart of CollisionGroupsFromText, following the same two steps as AttackTypesToText: build
// the whole text locally, then copy as much as the caller has room for.
void CollisionGroupsToText(int bits, char* out, int outSize) {
    char text[512] = "";
    // Despite the "Parse" in its name, this call goes from bits to text: the bits are the input
    // and the local buffer receives the result.
    TriggerMgr::ParseCollisionFilterToStr(bits, text);
    // A long list of groups is cut at outSize - 1 characters, possibly in the middle of a name, so
    // text that was cut can't be relied on to read back as the same bits.
    std::snprintf(out, size_t(outSize), "%s", text);
}

// Row order carries meaning. Names repeat, such as "extragravity" under "air" and "ground" or
// "texture" under "shadow" and "webshot", so the Group row above tells them apart. After an Array
// row, offsets count from the start of one element, not of PersonSimDesc, until the next Group or
// Array row. That is why "attackcallback", a field of the person itself, stands before
// "attackoutcome". Where a Float row ends in four numbers, the last is the span of the two before
// it divided by 500: -30 to 30 gives 0.12.
const DescriptorEntry aPersonSimDescriptor[] = {
    Desc::Group("object"),
    Desc::Int(DESC_BOOL, "rigidbody", offsetof(PersonSimDesc, rigidbody), 0),
    Desc::Int(DESC_BOOL, "HorizontalProxy", offsetof(PersonSimDesc, horizontalProxy), 0),
    Desc::Int(DESC_BOOL, "raytestbigcapsule", offsetof(PersonSimDesc, raytestbigcapsule), 1),
    Desc::Int(DESC_BOOL, "collideswithplayer", offsetof(PersonSimDesc, collideswithplayer), 1),
    Desc::Float(DESC_FLOAT, "proxylength", offsetof(PersonSimDesc, proxylength), 0, 0, 2, 0.004f),
    Desc::Float(DESC_FLOAT, "proxyradius", offsetof(PersonSimDesc, proxyradius), 0.4f, 0, 1, 0.002f),
    Desc::Group("spawn"),
    Desc::Int(DESC_BOOL, "isspawnwithalpha", offsetof(PersonSimDesc, isspawnwithalpha), 0),
    Desc::Group("bulletphantom"),
    Desc::Int(DESC_KEY, "shape", offsetof(PersonSimDesc, shape), 0),
    Desc::Group("shadow"),
    Desc::Int(DESC_KEY, "texture", offsetof(PersonSimDesc, shadowTexture), s32(0xA246D003u)),
    Desc::Float(DESC_FLOAT, "scale_x", offsetof(PersonSimDesc, scaleX), 1, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "scale_z", offsetof(PersonSimDesc, scaleZ), 1, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "offset_y", offsetof(PersonSimDesc, offsetY), 0.05f, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "light_offset_y", offsetof(PersonSimDesc, lightOffsetY), 0, 0, 100, 0.2f),
    Desc::Float(DESC_FLOAT, "light_radius", offsetof(PersonSimDesc, lightRadius), 3, 0, 7, 0.014f),
    Desc::Group("speed"),
    Desc::Float(DESC_FLOAT, "max", offsetof(PersonSimDesc, speedMax), 4, 0, 60, 0.12f),
    Desc::Float(DESC_FLOAT, "walk", offsetof(PersonSimDesc, speedWalk), 1.5f, 0, 60, 0.12f),
    Desc::Float(DESC_FLOAT, "bwdfactor", offsetof(PersonSimDesc, bwdfactor), 0.5f, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "strafefactor", offsetof(PersonSimDesc, strafefactor), 0.8f, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "runfwdthreshold", offsetof(PersonSimDesc, runfwdthreshold), 0.5f, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "runbwdthreshold", offsetof(PersonSimDesc, runbwdthreshold), 0.5f, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "runstrafethreshold", offsetof(PersonSimDesc, runstrafethreshold), 0.5f, 0, 1,
                0.002f),
    Desc::Float(DESC_FLOAT, "TurnSpeed", offsetof(PersonSimDesc, turnSpeed), 9.43f, 0, 12.57f, 0.02514f),
    Desc::Float(DESC_FLOAT, "interactwalk", offsetof(PersonSimDesc, interactwalk), 1.5f, 0, 60, 0.12f),
    Desc::Float(DESC_COS, "strafeangle", offsetof(PersonSimDesc, strafeangle), 45),
    Desc::Int(DESC_BOOL, "analogmovespd", offsetof(PersonSimDesc, analogmovespd), 1),
    Desc::Group("air"),
    Desc::Float(DESC_FLOAT, "jumpspeed", offsetof(PersonSimDesc, jumpspeed), 5, 0, 30, 0.06f),
    Desc::Float(DESC_FLOAT, "doublejumpspeed", offsetof(PersonSimDesc, doublejumpspeed), 5, 0, 30, 0.06f),
    Desc::Float(DESC_FLOAT, "extragravity", offsetof(PersonSimDesc, extragravity), 1, -30, 30, 0.12f),
    Desc::Float(DESC_FLOAT, "standsideaccel", offsetof(PersonSimDesc, standsideaccel), 2, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "standfwdaccel", offsetof(PersonSimDesc, standfwdaccel), 2, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "movesideaccel", offsetof(PersonSimDesc, movesideaccel), 2, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "movefwdaccel", offsetof(PersonSimDesc, movefwdaccel), 2, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "hitdifficulty", offsetof(PersonSimDesc, hitdifficulty), 0, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "fallfarspeed", offsetof(PersonSimDesc, fallfarspeed), 6, 0, 100, 0.2f),
    Desc::Float(DESC_FLOAT, "fallveryfarspeed", offsetof(PersonSimDesc, fallveryfarspeed), 12, 0, 100, 0.2f),
    Desc::Int(DESC_KEY, "votagfall", offsetof(PersonSimDesc, votagfall), 0),
    Desc::Int(DESC_KEY, "votagjump", offsetof(PersonSimDesc, votagjump), 0),
    Desc::Int(DESC_KEY, "votagdoublejump", offsetof(PersonSimDesc, votagdoublejump), 0),
    Desc::Group("walljump"),
    Desc::Float(DESC_FLOAT, "walljumpverticalspeed", offsetof(PersonSimDesc, walljumpverticalspeed), 10, 0,
                30, 0.06f),
    Desc::Float(DESC_FLOAT, "walljumphorizontalspeed", offsetof(PersonSimDesc, walljumphorizontalspeed), 10,
                0, 30, 0.06f),
    Desc::Float(DESC_FLOAT, "walljumpleavingspeedlimit", offsetof(PersonSimDesc, walljumpleavingspeedlimit),
                2, 0, 30, 0.06f),
    Desc::Float(DESC_FLOAT, "walljumpfreezetime", offsetof(PersonSimDesc, walljumpfreezetime), 0.4f, 0, 2,
                0.004f),
    Desc::Float(DESC_FLOAT, "walljumpstalltime", offsetof(PersonSimDesc, walljumpstalltime), 0.35f, 0, 2,
                0.004f),
    Desc::Float(DESC_FLOAT, "maxwalljumpangle", offsetof(PersonSimDesc, maxwalljumpangle), 0.8f, 0, 1,
                0.002f),
    Desc::Int(DESC_KEY, "walljumpsound", offsetof(PersonSimDesc, walljumpsound), 0),
    Desc::Group("ground"),
    Desc::Float(DESC_FLOAT, "maxgrounddist", offsetof(PersonSimDesc, maxgrounddist), 1.5f, 0, 2, 0.004f),
    Desc::Float(DESC_FLOAT, "extragravity", offsetof(PersonSimDesc, groundExtragravity), -5, -30, 30, 0.12f),
    Desc::Float(DESC_COS, "groundthreshold", offsetof(PersonSimDesc, groundthreshold), 45),
    Desc::Int(DESC_BOOL, "footstepsounds", offsetof(PersonSimDesc, footstepsounds), 0),
    Desc::Int(DESC_BOOL, "ispushable", offsetof(PersonSimDesc, ispushable), 0),
    Desc::Group("land"),
    Desc::Float(DESC_FLOAT, "hardspeed", offsetof(PersonSimDesc, hardspeed), 10, 0, 30, 0.06f),
    Desc::Float(DESC_FLOAT, "veryhardspeed", offsetof(PersonSimDesc, veryhardspeed), 15, 0, 30, 0.06f),
    Desc::Float(DESC_FLOAT, "veryharddamage", offsetof(PersonSimDesc, veryharddamage), 0.1f, 0.01f, 5,
                0.00998f),
    Desc::Int(DESC_KEY, "votagveryhard", offsetof(PersonSimDesc, votagveryhard), 0),
    Desc::Group("health"),
    Desc::Parsed("attackableflags", offsetof(PersonSimDesc, attackableflags), AttackTypesFromText, 0,
                 AttackTypesToText),
    Desc::Int(DESC_BOOL, "hurtbyexplosions", offsetof(PersonSimDesc, hurtbyexplosions), 0),
    Desc::Int(DESC_BOOL, "hurtbyzones", offsetof(PersonSimDesc, hurtbyzones), 0),
    Desc::Float(DESC_FLOAT, "damagefactor", offsetof(PersonSimDesc, damagefactor), 1, 0, 10, 0.02f),
    Desc::Int(DESC_KEY, "votaghit", offsetof(PersonSimDesc, votaghit), 0),
    Desc::Int(DESC_BOOL, "ishitsubstate", offsetof(PersonSimDesc, ishitsubstate), 0),
    Desc::Int(DESC_KEY, "hitSubStateAnimMask", offsetof(PersonSimDesc, hitSubStateAnimMask),
              s32(0xF114E180u)),
    Desc::Int(DESC_KEY, "hitSound", offsetof(PersonSimDesc, hitSound), 0),
    Desc::Float(DESC_FLOAT, "hitEffectOffset", offsetof(PersonSimDesc, hitEffectOffset), 1, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "adjustment", offsetof(PersonSimDesc, adjustment), 0, 0, 0.01f, 2e-05f),
    Desc::Int(DESC_BOOL, "enableregenerate", offsetof(PersonSimDesc, enableregenerate), 0),
    Desc::Float(DESC_FLOAT, "healthregenrate", offsetof(PersonSimDesc, healthregenrate), 0.05f, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "timetoregen", offsetof(PersonSimDesc, timetoregen), 5, 0, 10000, 20),
    Desc::Float(DESC_FLOAT, "minregentime", offsetof(PersonSimDesc, minregentime), 5, 0, 10000, 20),
    Desc::Float(DESC_FLOAT, "addmaxhealth", offsetof(PersonSimDesc, addmaxhealth), 0.2f, 0, 1, 0.002f),
    Desc::Int(DESC_KEY, "regensfx", offsetof(PersonSimDesc, regensfx), 0),
    Desc::Float(DESC_FLOAT, "shieldhealth", offsetof(PersonSimDesc, shieldhealth), 0, 0, 10, 0.02f),
    Desc::Int(DESC_KEY, "shielddebriseffect", offsetof(PersonSimDesc, shielddebriseffect), 0),
    Desc::Group("energy"),
    Desc::Float(DESC_FLOAT, "maxenergy", offsetof(PersonSimDesc, maxenergy), 1, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "regenrate", offsetof(PersonSimDesc, regenrate), 0, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "regenperhit", offsetof(PersonSimDesc, regenperhit), 0, 0, 10, 0.02f),
    Desc::Group("triggers"),
    Desc::Parsed("group", offsetof(PersonSimDesc, triggerGroup), CollisionGroupsFromText, 0x10000000,
                 CollisionGroupsToText),
    Desc::Int(DESC_BOOL, "attract", offsetof(PersonSimDesc, attract), 0),
    Desc::Float(DESC_FLOAT, "heatfactor", offsetof(PersonSimDesc, heatfactor), 1, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "poi_listener_radius", offsetof(PersonSimDesc, poiListenerRadius), 10, 0, 50,
                0.1f),
    Desc::Group("glide"),
    Desc::Float(DESC_FLOAT, "minfwdvel", offsetof(PersonSimDesc, minfwdvel), 0, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "fwdvel", offsetof(PersonSimDesc, fwdvel), 6, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "downvel", offsetof(PersonSimDesc, downvel), 3.426f, 0, 10, 0.02f),
    Desc::Float(DESC_ANGLE, "turnspeed", offsetof(PersonSimDesc, glideTurnSpeed), Deg(30), 0, 6.28319f,
                0.0125664f),
    Desc::Float(DESC_FLOAT, "maxtime", offsetof(PersonSimDesc, maxtime), 0, 0, 10, 0.02f),
    Desc::Group("specialeffects"),
    Desc::Int(DESC_KEY, "body", offsetof(PersonSimDesc, body), 0),
    Desc::Int(DESC_KEY, "eyecenter", offsetof(PersonSimDesc, eyecenter), 0),
    Desc::Int(DESC_KEY, "eyeleft", offsetof(PersonSimDesc, eyeleft), 0),
    Desc::Int(DESC_KEY, "eyeright", offsetof(PersonSimDesc, eyeright), 0),
    Desc::Int(DESC_KEY, "handleft", offsetof(PersonSimDesc, handleft), 0),
    Desc::Int(DESC_KEY, "handright", offsetof(PersonSimDesc, handright), 0),
    Desc::Int(DESC_KEY, "footleft", offsetof(PersonSimDesc, footleft), 0),
    Desc::Int(DESC_KEY, "footright", offsetof(PersonSimDesc, footright), 0),
    Desc::Int(DESC_KEY, "head", offsetof(PersonSimDesc, head), 0),
    Desc::Int(DESC_KEY, "spawneffect", offsetof(PersonSimDesc, spawneffect), 0),
    Desc::Int(DESC_KEY, "deatheffect", offsetof(PersonSimDesc, deatheffect), 0),
    Desc::Int(DESC_BOOL, "mirrorcharacter", offsetof(PersonSimDesc, mirrorcharacter), 0),
    Desc::Float(DESC_FLOAT, "hitoffsety", offsetof(PersonSimDesc, hitoffsety), 0.6f, 0, 5, 0.01f),
    Desc::Float(DESC_FLOAT, "laserinvultime", offsetof(PersonSimDesc, laserinvultime), 0, 0, 5, 0.01f),
    Desc::Group("melee"),
    Desc::Int(DESC_BOOL, "canattackwhilehit", offsetof(PersonSimDesc, canattackwhilehit), 0),
    Desc::Float(DESC_FLOAT, "damagemultiplier", offsetof(PersonSimDesc, damagemultiplier), 1, 0, 100, 0.2f),
    Desc::Parsed("affectedgroup", offsetof(PersonSimDesc, affectedgroup), CollisionGroupsFromText, 0x10000000,
                 CollisionGroupsToText),
    Desc::Float(DESC_FLOAT, "targetradius", offsetof(PersonSimDesc, targetradius), 1, 0, 10, 0.02f),
    Desc::Int(DESC_KEY, "attackCounteredAnim", offsetof(PersonSimDesc, attackCounteredAnim), 0),
    Desc::Float(DESC_FLOAT, "counteredAnimDist", offsetof(PersonSimDesc, counteredAnimDist), 0.5f, 0, 10,
                0.02f),
    Desc::Float(DESC_ANGLE, "airDashMinAngle", offsetof(PersonSimDesc, airDashMinAngle), Deg(30), 0, 1.5708f,
                0.00314159f),
    Desc::Float(DESC_ANGLE, "airDashMaxAngle", offsetof(PersonSimDesc, airDashMaxAngle), Deg(80), 0, 1.5708f,
                0.00314159f),
    Desc::Group("block"),
    Desc::Float(DESC_FLOAT, "recoverytime", offsetof(PersonSimDesc, recoverytime), 2.5f, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "freezetime", offsetof(PersonSimDesc, freezetime), 0, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "freezeenergy", offsetof(PersonSimDesc, freezeenergy), 0, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "counterTime", offsetof(PersonSimDesc, counterTime), 0.33f, 0, 2, 0.004f),
    Desc::Float(DESC_FLOAT, "blockopacity", offsetof(PersonSimDesc, blockopacity), 1, 0, 1, 0.002f),
    Desc::Int(DESC_BOOL, "superblock", offsetof(PersonSimDesc, superblock), 0),
    Desc::Int(DESC_BOOL, "intangibleBlock", offsetof(PersonSimDesc, intangibleBlock), 0),
    Desc::Int(DESC_KEY, "techBlockAnim", offsetof(PersonSimDesc, techBlockAnim), 0),
    Desc::Int(DESC_KEY, "techBlockIcon", offsetof(PersonSimDesc, techBlockIcon), 0),
    Desc::Float(DESC_FLOAT, "dodgeDist", offsetof(PersonSimDesc, dodgeDist), 4, 0, 15, 0.03f),
    Desc::Int(DESC_KEY, "dodgeAnim", offsetof(PersonSimDesc, dodgeAnim), 0),
    Desc::Int(DESC_KEY, "dodgeEffect", offsetof(PersonSimDesc, dodgeEffect), 0),
    Desc::Group("stun"),
    Desc::Float(DESC_FLOAT, "stundamagefactor", offsetof(PersonSimDesc, stundamagefactor), 1, 0, 10, 0.02f),
    Desc::Int(DESC_KEY, "breakblockanim", offsetof(PersonSimDesc, breakblockanim), 0),
    Desc::Group("sound"),
    Desc::Int(DESC_KEY, "votagdeathbottomlesspit", offsetof(PersonSimDesc, votagdeathbottomlesspit), 0),
    Desc::Int(DESC_KEY, "votagdeath", offsetof(PersonSimDesc, votagdeath), 0),
    Desc::Int(DESC_KEY, "deathbottomlesspit", offsetof(PersonSimDesc, deathbottomlesspit), 0),
    Desc::Int(DESC_KEY, "death", offsetof(PersonSimDesc, deathSound), 0),
    Desc::Int(DESC_KEY, "jumpingsound", offsetof(PersonSimDesc, jumpingsound), 0),
    Desc::Int(DESC_KEY, "votagland", offsetof(PersonSimDesc, votagland), 0),
    Desc::Int(DESC_KEY, "blockSound", offsetof(PersonSimDesc, blockSound), 0),
    Desc::Group("rumble"),
    Desc::Float(DESC_FLOAT, "length", offsetof(PersonSimDesc, rumbleLength), 0.5f, 0, 1, 0.002f),
    Desc::Float(DESC_FLOAT, "force", offsetof(PersonSimDesc, rumbleForce), 50, 0, 100, 0.2f),
    Desc::Group("movementmode"),
    Desc::Int(DESC_KEY, "mode", offsetof(PersonSimDesc, movementMode), Key("NORMAL")),
    Desc::Int(DESC_KEY, "spline", offsetof(PersonSimDesc, spline), 0),
    Desc::Float(DESC_FLOAT, "SplineWidth", offsetof(PersonSimDesc, splineWidth), 0, 0, 15, 0.03f),
    Desc::Float(DESC_FLOAT, "CorrectionSpeed", offsetof(PersonSimDesc, correctionSpeed), 0.5f, 0, 5, 0.01f),
    Desc::Group("ledge"),
    Desc::Float(DESC_FLOAT, "hangtime", offsetof(PersonSimDesc, hangtime), 0.2f, 0, 5, 0.01f),
    Desc::Float(DESC_FLOAT, "animupoffset", offsetof(PersonSimDesc, animupoffset), 1.7f, 0, 5, 0.01f),
    Desc::Float(DESC_FLOAT, "animinfwdoffset", offsetof(PersonSimDesc, animinfwdoffset), 0.4f, 0, 2, 0.004f),
    Desc::Float(DESC_FLOAT, "animoutfwdoffset", offsetof(PersonSimDesc, animoutfwdoffset), 0.8f, 0, 2,
                0.004f),
    Desc::Float(DESC_COS, "grabangle", offsetof(PersonSimDesc, grabangle), 30),
    Desc::Float(DESC_FLOAT, "grabspeedlimit", offsetof(PersonSimDesc, grabspeedlimit), 2, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "movespeed", offsetof(PersonSimDesc, movespeed), 2, 0, 10, 0.02f),
    Desc::Group("Properties"),
    Desc::Int(DESC_KEY, "archetype", offsetof(PersonSimDesc, archetype), s32(0x712A52D2u)),
    Desc::Names(DESC_BITS, "flags", offsetof(PersonSimDesc, flags), apzPropertyFlags, 2, 0),
    Desc::Group("knockback"),
    Desc::Int(DESC_BOOL, "faceplayer", offsetof(PersonSimDesc, faceplayer), 1),
    Desc::Float(DESC_FLOAT, "knockbackGravity", offsetof(PersonSimDesc, knockbackGravity), -19.62f, -50, 0,
                0.1f),
    Desc::Float(DESC_FLOAT, "knockbackDist", offsetof(PersonSimDesc, knockbackDist), 10, 0, 10, 0.02f),
    Desc::Float(DESC_ANGLE, "ragdollAngle", offsetof(PersonSimDesc, ragdollAngle), Deg(20), 0, 1.0472f,
                0.0020944f),
    Desc::Int(DESC_KEY, "deathAnim", offsetof(PersonSimDesc, deathAnim), 0),
    Desc::Group("knockdown"),
    Desc::Float(DESC_FLOAT, "knockdownTime", offsetof(PersonSimDesc, knockdownTime), 2, 0, 5, 0.01f),
    Desc::Group("stability"),
    Desc::Float(DESC_FLOAT, "stabilityregenrate", offsetof(PersonSimDesc, stabilityregenrate), 0, 0, 1,
                0.002f),
    Desc::Group("pushboxfreeform"),
    Desc::Float(DESC_FLOAT, "pushspeed", offsetof(PersonSimDesc, pushspeed), 3, 0, 10, 0.02f),
    Desc::Float(DESC_FLOAT, "pushthreshold", offsetof(PersonSimDesc, pushthreshold), 0.5f, 0, 1, 0.002f),
    Desc::Group("webshot"),
    Desc::Float(DESC_FLOAT, "webspeed", offsetof(PersonSimDesc, webspeed), 10, 0, 100, 0.2f),
    Desc::Float(DESC_FLOAT, "grapplespeed", offsetof(PersonSimDesc, grapplespeed), 10, 0, 100, 0.2f),
    Desc::Float(DESC_FLOAT, "webmaxlength", offsetof(PersonSimDesc, webmaxlength), 10, 0, 100, 0.2f),
    Desc::Float(DESC_FLOAT, "startslack", offsetof(PersonSimDesc, startslack), 1, 0, 100, 0.2f),
    Desc::Float(DESC_FLOAT, "endslack", offsetof(PersonSimDesc, endslack), 10, 0, 100, 0.2f),
    Desc::Float(DESC_FLOAT, "radius", offsetof(PersonSimDesc, webRadius), 10, 0, 100, 0.2f),
    Desc::Ranged(Desc::Int(DESC_INT, "numsubdivisions", offsetof(PersonSimDesc, numsubdivisions), 1), 1, 100,
                 1),
    Desc::Ranged(Desc::Int(DESC_INT, "numfaces", offsetof(PersonSimDesc, numfaces), 1), 1, 16, 1),
    Desc::Int(DESC_KEY, "texture", offsetof(PersonSimDesc, webshotTexture), 0),
    Desc::Float(DESC_FLOAT, "endspeed", offsetof(PersonSimDesc, endspeed), 10, 0.5f, 100, 0.199f),
    Desc::Float(DESC_COS_HALF, "horzangle", offsetof(PersonSimDesc, horzangle), 60),
    Desc::Float(DESC_COS_HALF, "vertangle", offsetof(PersonSimDesc, vertangle), 70),
    Desc::Group("hit_animations"),
    Desc::Array("hitAnimData", offsetof(PersonSimDesc, hitAnims), 25, sizeof(PersonHitAnimDesc),
                offsetof(PersonSimDesc, numHitAnims)),
    Desc::Int(DESC_KEY, "animType", offsetof(PersonHitAnimDesc, animType), Key("hit")),
    Desc::Int(DESC_KEY, "hitType", offsetof(PersonHitAnimDesc, hitType), 0),
    Desc::Int(DESC_KEY, "hitDirection", offsetof(PersonHitAnimDesc, hitDirection), Key("front")),
    Desc::Int(DESC_KEY, "animMask", offsetof(PersonHitAnimDesc, animMask), 0),
    Desc::Int(DESC_KEY, "hitAnim", offsetof(PersonHitAnimDesc, hitAnim), 0),
    Desc::Float(DESC_FLOAT, "hitDist", offsetof(PersonHitAnimDesc, hitDist), 0, 0, 10, 0.02f),
    Desc::Group("bone_manipulation"),
    Desc::Array("bone_manipulator", offsetof(PersonSimDesc, boneManip), 1, sizeof(PersonBoneManipDesc),
                offsetof(PersonSimDesc, numBoneManip)),
    Desc::Text("bonename", offsetof(PersonBoneManipDesc, bonename), 32),
    Desc::Int(DESC_KEY, "forward_axis", offsetof(PersonBoneManipDesc, forwardAxis), Key("z")),
    Desc::Float(DESC_ANGLE, "max_horiz_angle", offsetof(PersonBoneManipDesc, maxHorizAngle), Deg(90), 0,
                3.14159f, 0.00628319f),
    Desc::Float(DESC_ANGLE, "max_vert_angle", offsetof(PersonBoneManipDesc, maxVertAngle), Deg(90), 0,
                3.14159f, 0.00628319f),
    Desc::Float(DESC_FLOAT, "turnspeed", offsetof(PersonBoneManipDesc, turnspeed), 1, 0, 60, 0.12f),
    Desc::Int(DESC_KEY, "interest_list_name", offsetof(PersonBoneManipDesc, interestListName), 0),
    Desc::Array("interest_list", offsetof(PersonSimDesc, interests), 2, sizeof(PersonInterestDesc),
                offsetof(PersonSimDesc, numInterests)),
    Desc::Int(DESC_KEY, "name", offsetof(PersonInterestDesc, name), 0),
    Desc::Int(DESC_KEY, "interest_type", offsetof(PersonInterestDesc, interestType), 0),
    Desc::Group("attackoutcomes"),
    Desc::Int(DESC_KEY, "attackcallback", offsetof(PersonSimDesc, attackcallback), 0),
    Desc::Array("attackoutcome", offsetof(PersonSimDesc, attackOutcomes), 20, sizeof(PersonAttackOutcomeDesc),
                offsetof(PersonSimDesc, numAttackOutcomes)),
    Desc::Float(DESC_FLOAT, "damagefactor", offsetof(PersonAttackOutcomeDesc, damagefactor), 1, -10, 10,
                0.04f),
    Desc::Float(DESC_FLOAT, "attributefactor", offsetof(PersonAttackOutcomeDesc, attributefactor), 1, -10, 10,
                0.04f),
    Desc::Int(DESC_KEY, "type", offsetof(PersonAttackOutcomeDesc, type), -1),
    Desc::Int(DESC_KEY, "attribute", offsetof(PersonAttackOutcomeDesc, attribute), -1),
};
// Counts Group and Array rows as well as the value rows. The same count goes to the registration
// and to the byte swap, so both walk exactly the same table.
constexpr int kPersonSimDescRows = int(sizeof aPersonSimDescriptor / sizeof aPersonSimDescriptor[0]);
// Stops the build when a row is added or lost by accident. A deliberate change to the table has to
// update this number as well.
static_assert(kPersonSimDescRows == 216);

} // namespace

// Converts one whole record in place between byte orders. PersonSimDesc_Register hands it over as
// a callback, which is why it takes a void pointer. The record must be non-null, writable,
// suitably aligned and at least sizeof(PersonSimDesc) bytes long, since all of that is copied and
// then accessed as the struct.
void PersonSimDesc_FlipEndian(void* record) {
    // A full copy of the record on the stack. It keeps the original bytes available while the
    // record itself is being rewritten.
    PersonSimDesc image;
    // Copied as raw bytes, because the values may still be in the other byte order and mean
    // nothing as floats or counts yet. This relies on PersonSimDesc staying a plain struct that
    // memcpy may copy, so it shouldn't gain members that own memory.
    std::memcpy(&image, record, sizeof image);
    // The table drives the swap, so a field's row decides how its bytes are treated and no list of
    // fields has to be kept here. A new field needs a row with the right kind and offset, or the
    // swap has no description of it.
    DescMgr::SwapByEntries(record, &image, aPersonSimDescriptor, kPersonSimDescRows, 0);
    // The array counts are cut by the loader, which names the record.
    auto* d = static_cast<PersonSimDesc*>(record);
    // Goes through every element the array can hold instead of stopping at numBoneManip, so it
    // doesn't depend on a count that hasn't been cut yet. The last byte of each name is forced to
    // zero, which leaves at most kPersonBoneNameSize - 1 characters and guarantees that string
    // functions stop inside the field. It runs after the swap so that the swap can't overwrite the
    // terminator. The loop variable is a reference because the change has to land in the record,
    // not in a copy.
    for (PersonBoneManipDesc& b : d->boneManip)
        b.bonename[kPersonBoneNameSize - 1] = 0;
}

// Makes the type known to the descriptor manager, tying together its key, its name, the record
// size, the row table and the byte-order callback. It belongs before the first PersonSimDesc_Find,
// which asks the manager for records under this same key.
void PersonSimDesc_Register() {
    // The size is taken from the struct, so it follows when fields are added. The table and the
    // callback are passed as pointers, and both exist for the whole run of the program, so the
    // manager may keep them.
    DescMgr::RegisterType(int(kPersonType), "person", nullptr, nullptr, int(sizeof(PersonSimDesc)),
                          aPersonSimDescriptor, kPersonSimDescRows, PersonSimDesc_FlipEndian);
}

// Looks a person record up by the hash of its name. Nothing is allocated or copied here, and the
// pointer is const, so callers read the manager's record and must neither change nor free it.
const PersonSimDesc* PersonSimDesc_Find(u32 nameKey) {
    // The cast from the untyped result is unchecked: passing kPersonType along with the name is
    // what ties the result to PersonSimDesc. A null result would stay null through the cast.
    // Converting the unsigned keys to int keeps their bits.
    return static_cast<const PersonSimDesc*>(DescMgr::FindID(int(nameKey), int(kPersonType)));
}

// Gives the downward pull for a person in the air, as a positive amount. It reads the
// "extragravity" of the "air" group; the "ground" row of the same name fills groundExtragravity,
// which plays no part here. The descriptor must not be null, so a failed look-up has to be handled
// before calling.
float PersonSimDesc_AirGravity(const PersonSimDesc* d, float gravity) {
    // Lower bound of the result, above zero so that the pull never vanishes or turns upward,
    // whatever the descriptor holds.
    constexpr float kLeast = 0.1f;
    // The extra value is subtracted, so a positive setting makes the person fall more slowly and a
    // negative one faster. With a gravity of 9.81, the default of 1 gives 8.81, while -5 gives
    // 14.81. Gravity has to come in as a positive number: -9.81 would give -10.81 and end up at
    // the lower bound.
    const float g = gravity - d->extragravity;
    // At the row's upper limit of 30, a gravity of 9.81 gives -20.19, so 0.1 is returned. A NaN
    // fails the comparison too and also yields 0.1. Turning the test round, to ask whether g is
    // below the bound, would let NaN through to the caller.
    return g > kLeast ? g : kLeast;
}
