/*
 * Turns character descriptions, read from XML or from big-endian binary records, into fixed-size
 * records that refer to meshes, limbs, skeletons, skins and other resources by the CRC-32 of their
 * names. Damage characters are first stored as raw keys, and the fixup step later replaces each
 * key with a pointer to another character record. Those pointers tie records together, so when
 * records go, the ones that stay drop their links to them, and a user of a going record can switch
 * to its own copy. The palette section lookup at the end reads a separate, table-described record
 * type.
 */
#include "anim/character_desc.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "anim/anim_descs.h"
#include "core/crc32.h"
#include "core/endian.h"
#include "core/script/desc_mgr.h"
#include "core/script/xml.h"
#include "host/os/os.h"

namespace {

enum : u32 { KW_CHARACTER, KW_SKIN, KW_SKELETON, KW_DAMAGE, KW_RAGDOLL, KW_END };
// The closing tag is a keyword of its own so that the row loop can stop on it; "*" takes the rows
// not listed.
const XMLKeyword aCharacterKeywords[] = {{KW_CHARACTER, "character"}, {KW_SKIN, "skin"},
                                         {KW_SKELETON, "skeleton"},   {KW_DAMAGE, "damage"},
                                         {KW_RAGDOLL, "ragdoll"},     {KW_END, "/character"},
                                         {XML_KEYWORD_ANY, "*"},      {XML_KEYWORD_END, nullptr}};

constexpr int kAttr = 128; // attributes are read up to 127 characters

// Empty text gives 0 without hashing; the fixup treats a 0 key as naming nothing.
u32 Key(const char* text) {
    return text[0] ? Cinder::Crc32(text).Value() : 0;
}

// "hero" at level 2 is hashed as "hero_lod2". The 16 spare bytes hold the suffix and terminator
// even after a name of 127 characters.
u32 LodKey(const char* name, int lod) {
    char text[kAttr + 16];
    std::snprintf(text, sizeof text, "%s_lod%d", name, lod);
    return Cinder::Crc32(text).Value();
}

using Desc::Ranged;

// The array entry's offsets count from the start of the record, those of the three fields below it
// from the start of one section.
const DescriptorEntry aPaletteSectionsDescriptor[] = {
    Desc::Array("palsection", offsetof(CharacterPaletteDesc, sections), 8, sizeof(CharacterPaletteSection),
                offsetof(CharacterPaletteDesc, numSections)),
    Desc::Int(DESC_KEY, "name", offsetof(CharacterPaletteSection, name), 0),
    Ranged(Desc::Int(DESC_INT, "first", offsetof(CharacterPaletteSection, first), 0), 0, 255),
    Ranged(Desc::Int(DESC_INT, "num", offsetof(CharacterPaletteSection, num), 256), 1, 256),
};

// The skeleton's offset lifts every bone: one that is not a number is refused.
void CheckOffset(CharacterDesc* d) {
    // Infinities fail this test as well as NaN.
    if (std::isfinite(d->skeletonOffset)) return;
    OSReport("CharacterDesc: \"%s\" has skeleton offset %g; 0 used\n", d->name, double(d->skeletonOffset));
    d->skeletonOffset = 0.0f;
}

} // namespace

// Level 0 is always filled, levels above it only with useLod: mesh "hero" without useLod gives the
// key of "hero_lod0" and zeros after it. An empty mesh or limbs name gives 0, but the skeleton
// name is hashed untested, so callers must supply one. Name, collision, animation table and damage
// slots are left as they were.
void CharacterDesc_Init(CharacterDesc* d, const char* mesh, const char* limbs, const char* skeleton,
                        const char* shadowMapLimbs, const char* shadowMapSkeleton, int useLod) {
    d->useLod = useLod;
    for (int l = 0; l < kCharacterNumLods; ++l) {
        if (l == 0 || useLod) {
            d->meshKeys[l] = mesh[0] ? LodKey(mesh, l) : 0;
            d->limbsKeys[l] = limbs[0] ? LodKey(limbs, l) : 0;
            d->skeletonKeys[l] = LodKey(skeleton, l);
        } else {
            d->meshKeys[l] = d->limbsKeys[l] = d->skeletonKeys[l] = 0;
        }
    }
    // Shadow-map limbs count only together with a shadow-map skeleton; without one their name is
    // dropped.
    if (shadowMapSkeleton[0]) {
        d->shadowMapSkeletonKey = Cinder::Crc32(shadowMapSkeleton).Value();
        d->shadowMapLimbsKey = Key(shadowMapLimbs);
    } else {
        d->shadowMapSkeletonKey = d->shadowMapLimbsKey = 0;
    }
    d->reserved = 1.0f;
    d->numSkins = 0;
    d->numDamage = 0;
    d->skeletonOffset = 0.0f;
    d->ragdoll = 0;
}

// Hashes the names exactly as given, with no "_lod" suffix added, so callers pass the full
// resource names. The level's skeleton key stays unchanged.
void CharacterDesc_SetMesh(CharacterDesc* d, unsigned lod, const char* mesh, const char* limbs) {
    if (lod >= unsigned(kCharacterNumLods)) return;
    d->meshKeys[lod] = Cinder::Crc32(mesh).Value();
    d->limbsKeys[lod] = Cinder::Crc32(limbs).Value();
}

// The three arrays run in parallel under one index. A full record returns false and is not
// changed; the XML reader ignores that result, so surplus skin rows are dropped.
bool CharacterDesc_AddSkin(CharacterDesc* d, int skin, int group, int billboard) {
    if (d->numSkins < 0 || d->numSkins >= kCharacterMaxSkins) return false;
    d->skinTex[d->numSkins] = u32(skin);
    d->skinGroup[d->numSkins] = group;
    d->skinBillboard[d->numSkins] = u32(billboard);
    ++d->numSkins;
    return true;
}

int CharacterDesc_XML(XML* xml, void* record) {
    auto* d = static_cast<CharacterDesc*>(record);
    *d = CharacterDesc{};
    char name[kAttr] = "", mesh[kAttr] = "", limbs[kAttr] = "", skeleton[kAttr] = "", smLimbs[kAttr] = "",
         smSkeleton[kAttr] = "", text[kAttr] = "";
    int useLod = 0, disableCull = 0;
    XML_Tag1z(xml, "name", name, true);
    XML_Tag1z(xml, "mesh", mesh, true);
    XML_Tag1z(xml, "limbs", limbs, true);
    XML_Tag1z(xml, "skeleton", skeleton, true);
    XML_Tag1b(xml, "uselod", &useLod);
    XML_Tag1z(xml, "shadowmaplimbs", smLimbs, true);
    XML_Tag1z(xml, "shadowmapskeleton", smSkeleton, true);
    XML_Tag1b(xml, "disablecull", &disableCull);
    // Must come before the attributes and rows below: it zeroes the skin and damage counts,
    // skeleton offset and ragdoll key, and would wipe them if run later.
    CharacterDesc_Init(d, mesh, limbs, skeleton, smLimbs, smSkeleton, useLod);
    const size_t length = strnlen(name, sizeof d->name - 1); // longer names are cut
    std::memcpy(d->name, name, length);
    d->name[length] = 0;
    // Only the first character is tested, so any text starting with "0" selects the default table.
    if (XML_Tag1z(xml, "defaultanimtable", text, true))
        d->defaultAnimTable = text[0] == '0' ? kCharacterDefaultAnimTable : Key(text);
    text[0] = 0;
    if (XML_Tag1z(xml, "collision", text, true)) d->collision = Key(text);
    text[0] = 0;
    if (XML_Tag1z(xml, "alphatype", text, true)) d->alphaType = Key(text);
    text[0] = 0;
    if (XML_Tag1z(xml, "ragdoll", text, true)) d->ragdoll = Key(text);
    d->disableCull = disableCull;
    // The record's ID comes from the name as read, not from the cut copy in d->name, so names that
    // differ only beyond the cut still hash differently.
    const int nameKey = int(Cinder::Crc32(name).Value());
    // No element is left open, so there are no rows to read; the offset is still the 0 set by
    // CharacterDesc_Init and needs no check.
    if (xml->opened <= xml->closed) return nameKey;
    for (;;) {
        XML_GetRow(xml, aCharacterKeywords);
        if (xml->atEnd || xml->id == KW_END) break;
        char a[kAttr] = "", b[kAttr] = "";
        switch (xml->id) {
        case KW_SKIN: {
            int group = 0;
            XML_Tag1z(xml, "name", a, true);
            XML_Tag1i(xml, "group", &group);
            XML_Tag1z(xml, "billboard", b, true);
            CharacterDesc_AddSkin(d, int(Cinder::Crc32(a).Value()), group, int(Cinder::Crc32(b).Value()));
            break;
        }
        case KW_SKELETON: {
            float offset; // a row given again without it keeps the offset
            if (XML_Tag1f(xml, "offset", &offset)) d->skeletonOffset = offset;
            break;
        }
        case KW_DAMAGE:
            // The slot holds the name's key, not a pointer, until CharacterDesc_Fixup runs. Rows
            // beyond the array are ignored.
            if (XML_Tag1z(xml, "character", a, true) && d->numDamage < kCharacterMaxDamage)
                d->damage[d->numDamage++].setRaw(Key(a));
            break;
        case KW_RAGDOLL:
            // A ragdoll row replaces the key from the attribute, and a later row replaces an
            // earlier one.
            if (XML_Tag1z(xml, "name", a, true)) d->ragdoll = Key(a);
            break;
        default:
            break;
        }
        // Skips the content of a row that has children, so that nested tags are not mistaken for
        // rows of this character.
        if (xml->opened > xml->closed) XML_SkipSection(xml);
    }
    CheckOffset(d);
    return nameKey;
}

// Each slot changes from key to pointer in place, so this may run only once per record: a second
// pass would look up pointers as if they were keys. With numDamage 2, slots 0 and 1 are looked up
// and the rest become null.
void CharacterDesc_Fixup(void* record) {
    auto* d = static_cast<CharacterDesc*>(record);
    static const int kType = int(Cinder::Crc32("character").Value());
    for (int i = 0; i < kCharacterMaxDamage; ++i) {
        const u32 key = d->damage[i].raw();
        const bool used = i < d->numDamage;
        d->damage[i] =
            used && key ? static_cast<const CharacterDesc*>(DescMgr::FindID(int(key), kType)) : nullptr;
    }
}

namespace {
// Character records that stay while a damage character they name goes (it lay in another file) forget
// it: no such damage character is made.
struct DamageForgetter final : DescMgr::Holder {
    void DescsGoing() override {
        static const int kType = int(Cinder::Crc32("character").Value());
        std::vector<void*> records(size_t(DescMgr::CountByType(kType)));
        // The second resize trims the list to the number of records actually written.
        records.resize(size_t(DescMgr::FindAllByType(kType, records.data(), int(records.size()))));
        for (void* r : records) {
            auto* d = static_cast<CharacterDesc*>(r);
            if (DescMgr::IsGoing(d)) continue;
            // Slots are cleared without closing the gap or lowering numDamage, so readers must
            // accept null slots within the count.
            for (Ptr32<const CharacterDesc>& damage : d->damage)
                if (DescMgr::IsGoing(damage.get())) damage = nullptr;
        }
    }
} sDamageForgetter;
} // namespace

// Also copies when the record itself stays but a damage character it names goes. A desc that
// already is the kept copy is not asked about itself, only about its damage pointers, and may be
// copied again.
void CharacterDesc_KeepIfGoing(const CharacterDesc*& desc, std::unique_ptr<CharacterDesc>& kept) {
    if (!desc) return;
    bool going = desc != kept.get() && DescMgr::IsGoing(desc);
    for (const Ptr32<const CharacterDesc>& d : desc->damage)
        going = going || DescMgr::IsGoing(d.get());
    if (!going) return;
    auto copy = std::make_unique<CharacterDesc>(*desc);
    for (Ptr32<const CharacterDesc>& d : copy->damage)
        if (DescMgr::IsGoing(d.get())) d = nullptr;
    // Repointed before the move below, which frees the previous copy that desc may still refer to.
    desc = copy.get();
    kept = std::move(copy);
}

// Everything after the name is a 32-bit word. Counts beyond the arrays are cut to them.
void CharacterDesc_FlipEndian(void* record) {
    auto* d = static_cast<CharacterDesc*>(record);
    FixBE32Array(&d->useLod, (sizeof *d - offsetof(CharacterDesc, useLod)) / 4);
    // Terminated before CheckOffset and the report below can print it.
    d->name[sizeof d->name - 1] = 0;
    CheckOffset(d);
    // Tested only after the byte swap, when the counts have their real values; a count of -3
    // becomes 0.
    if (d->numSkins < 0 || d->numSkins > kCharacterMaxSkins || d->numDamage < 0 ||
        d->numDamage > kCharacterMaxDamage) {
        OSReport("CharacterDesc: \"%s\" counts %d skins and %d damage characters; cut to %d and %d\n",
                 d->name, d->numSkins, d->numDamage, kCharacterMaxSkins, kCharacterMaxDamage);
        d->numSkins = d->numSkins < 0                    ? 0
                      : d->numSkins > kCharacterMaxSkins ? kCharacterMaxSkins
                                                         : d->numSkins;
        d->numDamage = d->numDamage < 0                     ? 0
                       : d->numDamage > kCharacterMaxDamage ? kCharacterMaxDamage
                                                            : d->numDamage;
    }
}

// Returns 1 with the section's range, or 0 with both outputs 0. A section with first 16 and num 16
// covers entries 16 to 31. The first section with a matching name decides: if its range is
// refused, later ones of the same name are not tried.
int GetPaletteSection(unsigned section, int& first, int& num) {
    first = num = 0;
    static const int kType = int(Cinder::Crc32("characterpalette").Value());
    const auto* d = static_cast<const CharacterPaletteDesc*>(
        DescMgr::FindID(int(Cinder::Crc32("defaultpalettesection").Value()), kType));
    if (!d) return 0;
    // The limit of 8 is the array's size and holds even if the record's count is larger.
    for (u32 i = 0; i < d->numSections && i < 8; ++i) {
        const CharacterPaletteSection& p = d->sections[i];
        if (p.name != section) continue;
        if (p.first < 0 || p.first > 255 || p.num < 1 || p.num > 256) {
            OSReport("CharacterPalette: \"defaultpalettesection\" section %u (%08x) starts at entry %d with %d "
                     "entries, outside the 256; refused\n",
                     i, p.name, p.first, p.num);
            return 0;
        }
        first = p.first;
        num = p.num;
        return 1;
    }
    return 0;
}

// Characters are read by the handwritten functions above, palettes through the descriptor table.
// The 4 is that table's number of entries and must change with it.
void CharacterDesc_Register() {
    DescMgr::RegisterType(int(Cinder::Crc32("character").Value()), "character", CharacterDesc_XML,
                          CharacterDesc_Fixup, int(sizeof(CharacterDesc)), nullptr, 0,
                          CharacterDesc_FlipEndian);
    DescMgr::RegisterType(int(Cinder::Crc32("characterpalette").Value()), "characterpalette", nullptr,
                          nullptr, int(sizeof(CharacterPaletteDesc)), aPaletteSectionsDescriptor, 4, nullptr);
}
