// The descriptors of a character model: "character" (meshes, skeletons and limb sets per level of
// detail, skins, damage characters, ragdoll, collision) and "characterpalette" (palette ranges that
// are swapped between textures). "charactercollision" lives with the animation tables.
#pragma once
#include <memory>

#include "core/ptr32.h"
#include "host/os/types.h"

struct XML;

constexpr int kCharacterMaxSkins = 27;
constexpr int kCharacterMaxDamage = 2;
constexpr int kCharacterNumLods = 4;
constexpr u32 kCharacterDefaultAnimTable = 0x02957955;

struct CharacterDesc {
    char name[32];
    s32 useLod;
    u32 meshKeys[kCharacterNumLods];
    u32 limbsKeys[kCharacterNumLods];
    u32 shadowMapLimbsKey;
    u32 skeletonKeys[kCharacterNumLods];
    u32 shadowMapSkeletonKey;
    f32 reserved;
    s32 numSkins;
    u32 alphaType;
    u32 skinTex[kCharacterMaxSkins];
    s32 skinGroup[kCharacterMaxSkins];
    u32 skinBillboard[kCharacterMaxSkins];
    f32 skeletonOffset;
    u32 collision;
    s32 numDamage;
    Ptr32<const CharacterDesc> damage[kCharacterMaxDamage]; // name keys until the fix-up
    u32 ragdoll;
    u32 defaultAnimTable;
    s32 disableCull;
};
static_assert(sizeof(CharacterDesc) == 460);

struct CharacterPaletteSection {
    u32 name;
    s32 first, num;
};
struct CharacterPaletteDesc {
    u32 numSections;
    CharacterPaletteSection sections[8];
};
static_assert(sizeof(CharacterPaletteDesc) == 100);

int CharacterDesc_XML(XML* xml, void* record);
void CharacterDesc_Init(CharacterDesc* d, const char* mesh, const char* limbs, const char* skeleton,
                        const char* shadowMapLimbs, const char* shadowMapSkeleton, int useLod);
void CharacterDesc_SetMesh(CharacterDesc* d, unsigned lod, const char* mesh, const char* limbs);
// False (nothing changed) when the record holds 27 skins already.
bool CharacterDesc_AddSkin(CharacterDesc* d, int skin, int group, int billboard);
void CharacterDesc_Fixup(void* record);
// For a holder of a character record told of a flush (DescMgr::Holder): when the record or a damage
// character it names goes, `desc` is pointed at a copy in `kept`, without the damage characters that go.
void CharacterDesc_KeepIfGoing(const CharacterDesc*& desc, std::unique_ptr<CharacterDesc>& kept);
void CharacterDesc_FlipEndian(void* record);
// The section named `section` of the palette descriptor "defaultpalettesection": 1 with its range,
// else 0 with both 0 (also for a section that starts past entry 255 or holds no entries or more than
// 256, reported).
int GetPaletteSection(unsigned section, int& first, int& num);
