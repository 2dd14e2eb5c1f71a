// The "person" descriptor: everything a simulated person is configured by (collision proxy, shadow,
// speeds, jumps, ground and landing rules, health and energy, triggers, glide, effects, melee, block,
// sounds, movement mode, ledges, knockback, web shot, hit animations, the bone manipulator and the
// attack outcomes). The record is the console's layout word for word; it is read-only once loaded.
#pragma once
#include <cstddef>

#include "host/os/types.h"

constexpr int kPersonMaxHitAnims = 25;
constexpr int kPersonMaxBoneManips = 1;
constexpr int kPersonMaxInterests = 2;
constexpr int kPersonMaxAttackOutcomes = 20;
constexpr int kPersonBoneNameSize = 32;

// Bits of `flags` ("Properties").
enum : s32 { PERSON_SLOW_DEATH_BLOW = 1 << 0, PERSON_GLIDE_USE_WIND = 1 << 1 };

struct PersonHitAnimDesc {
    u32 animType;
    u32 hitType;
    u32 hitDirection;
    u32 animMask;
    u32 hitAnim;
    f32 hitDist;
};
static_assert(sizeof(PersonHitAnimDesc) == 24);

struct PersonBoneManipDesc {
    char bonename[kPersonBoneNameSize];
    u32 forwardAxis;
    f32 maxHorizAngle;
    f32 maxVertAngle;
    f32 turnspeed;
    u32 unused48; // no row
    u32 interestListName;
};
static_assert(sizeof(PersonBoneManipDesc) == 56);

struct PersonInterestDesc {
    u32 name;
    u32 interestType;
};
static_assert(sizeof(PersonInterestDesc) == 8);

struct PersonAttackOutcomeDesc {
    u32 type;
    u32 attribute;
    f32 damagefactor;
    f32 attributefactor;
};
static_assert(sizeof(PersonAttackOutcomeDesc) == 16);

struct PersonSimDesc {
    s32 rigidbody;
    s32 horizontalProxy;
    s32 raytestbigcapsule;
    f32 proxylength;
    f32 proxyradius;
    u32 shape;
    f32 speedMax;
    f32 speedWalk;
    f32 interactwalk;
    f32 bwdfactor;
    f32 strafefactor;
    f32 strafeangle;
    f32 runfwdthreshold;
    f32 runbwdthreshold;
    f32 runstrafethreshold;
    f32 turnSpeed;
    f32 jumpspeed;
    f32 doublejumpspeed;
    f32 walljumpverticalspeed;
    f32 walljumphorizontalspeed;
    f32 walljumpleavingspeedlimit;
    f32 walljumpfreezetime;
    f32 walljumpstalltime;
    f32 maxwalljumpangle;
    u32 walljumpsound;
    f32 extragravity;
    f32 standsideaccel;
    f32 standfwdaccel;
    f32 movesideaccel;
    f32 movefwdaccel;
    f32 hitdifficulty;
    f32 fallfarspeed;
    f32 fallveryfarspeed;
    u32 votagfall;
    u32 votagjump;
    u32 votagdoublejump;
    f32 maxgrounddist;
    f32 groundExtragravity;
    f32 groundthreshold;
    s32 footstepsounds;
    s32 ispushable;
    f32 hardspeed;
    f32 veryhardspeed;
    f32 veryharddamage;
    u32 votagveryhard;
    s32 triggerGroup;
    s32 attract;
    s32 attackableflags;
    u32 body;
    u32 eyecenter;
    u32 eyeleft;
    u32 eyeright;
    u32 handleft;
    u32 handright;
    u32 footleft;
    u32 footright;
    u32 head;
    f32 stundamagefactor;
    u32 breakblockanim;
    f32 hitoffsety;
    f32 laserinvultime;
    f32 heatfactor;
    s32 canattackwhilehit;
    f32 damagemultiplier;
    s32 affectedgroup;
    f32 recoverytime;
    u32 unused264; // no row
    f32 freezetime;
    f32 freezeenergy;
    f32 counterTime;
    f32 blockopacity;
    s32 superblock;
    s32 intangibleBlock;
    u32 techBlockAnim;
    u32 techBlockIcon;
    f32 dodgeDist;
    u32 dodgeAnim;
    u32 dodgeEffect;
    f32 damagefactor;
    s32 hurtbyexplosions;
    s32 hurtbyzones;
    u32 votaghit;
    s32 ishitsubstate;
    u32 hitSubStateAnimMask;
    u32 hitSound;
    f32 hitEffectOffset;
    s32 enableregenerate;
    f32 healthregenrate;
    f32 minregentime;
    f32 timetoregen;
    f32 addmaxhealth;
    f32 maxenergy;
    f32 regenrate;
    f32 regenperhit;
    u32 regensfx;
    f32 shieldhealth;
    u32 shielddebriseffect;
    u32 deathSound;
    u32 deathbottomlesspit;
    u32 votagdeath;
    u32 votagdeathbottomlesspit;
    u32 jumpingsound;
    u32 votagland;
    u32 blockSound;
    f32 rumbleLength;
    f32 rumbleForce;
    s32 analogmovespd;
    u32 movementMode;
    u32 spline;
    f32 splineWidth;
    f32 correctionSpeed;
    u32 shadowTexture;
    f32 scaleX;
    f32 scaleZ;
    f32 offsetY;
    f32 lightOffsetY;
    f32 lightRadius;
    s32 mirrorcharacter;
    f32 hangtime;
    u32 unused476; // no row
    u32 unused480; // no row
    f32 animupoffset;
    f32 animinfwdoffset;
    f32 animoutfwdoffset;
    f32 grabangle;
    f32 grabspeedlimit;
    u32 unused504; // no row
    f32 movespeed;
    u32 spawneffect;
    u32 deatheffect;
    f32 adjustment;
    s32 isspawnwithalpha;
    u32 archetype;
    s32 flags;
    s32 faceplayer;
    f32 knockbackGravity;
    f32 knockbackDist;
    f32 ragdollAngle;
    u32 deathAnim;
    f32 knockdownTime;
    f32 stabilityregenrate;
    f32 poiListenerRadius;
    f32 minfwdvel;
    f32 fwdvel;
    f32 downvel;
    f32 glideTurnSpeed;
    f32 maxtime;
    s32 numBoneManip;
    PersonBoneManipDesc boneManip[kPersonMaxBoneManips];
    s32 numInterests;
    PersonInterestDesc interests[kPersonMaxInterests];
    f32 pushspeed;
    f32 pushthreshold;
    f32 webspeed;
    f32 grapplespeed;
    f32 webmaxlength;
    f32 startslack;
    f32 endslack;
    f32 webRadius;
    s32 numsubdivisions;
    s32 numfaces;
    u32 webshotTexture;
    f32 endspeed;
    u32 attackcallback;
    f32 horzangle;
    f32 vertangle;
    f32 targetradius;
    u32 attackCounteredAnim;
    f32 counteredAnimDist;
    f32 airDashMinAngle;
    f32 airDashMaxAngle;
    u32 unused748; // no row
    s32 collideswithplayer;
    s32 numHitAnims;
    PersonHitAnimDesc hitAnims[kPersonMaxHitAnims];
    s32 numAttackOutcomes;
    PersonAttackOutcomeDesc attackOutcomes[kPersonMaxAttackOutcomes];
};
static_assert(sizeof(PersonSimDesc) == 1684);

// Registers the type with the descriptor manager; called once at start-up.
void PersonSimDesc_Register();
// The "person" descriptor of a name key; null when there is none.
const PersonSimDesc* PersonSimDesc_Find(u32 nameKey);
// Disc order to host order by the type's rows; array counts outside their arrays are reported and cut.
void PersonSimDesc_FlipEndian(void* record);
// The gravity a person falls by in the air: `gravity` less the air's "extragravity", at least 0.1. The row
// allows an extra gravity of gravity and more, which would lift the person for good: no jump would come
// down.
float PersonSimDesc_AirGravity(const PersonSimDesc* d, float gravity = 9.8f);
