/*
 * Describes the AI's record types to the descriptor manager. The tables tie each named row to a
 * byte offset in its struct, and Register passes a table on with the struct's size and a type key
 * made from the type's name. A struct's layout and its table must therefore change together.
 */
#include "ai/ai_desc.h"

#include <cstddef>

#include "core/script/desc_mgr.h"
#include "physics/trigger_mgr.h"

namespace {

// Writes a mask as text, cut to size - 1 characters and always ended with a zero: "abcdef" with
// size 4 gives "abc". A size of 0 or less writes nothing.
void MaskToText(int value, char* out, int size) {
    char text[512];
    TriggerMgr::ParseCollisionFilterToStr(value, text);
    int i = 0;
    for (; i + 1 < size && text[i]; ++i)
        out[i] = text[i];
    if (size > 0) out[i] = 0;
}

// Pairs the parser from text to mask with MaskToText for the way back.
#define AI_MASK(name, field) Desc::Parsed(name, offsetof(AiClassDesc, field), TriggerMgr::ParseCollisionFilterStr, 0, MaskToText)

// Row names such as "faction" repeat, so the group row before them tells them apart. The vision
// rows are given as angles but kept as cosines: hfov 90 is halved to 45 and stored as about 0.707,
// and vfovlower 60 as 0.5.
const DescriptorEntry aAiClassDesc[] = {
    Desc::Group("worlddb"),
    Desc::Float(DESC_FLOAT, "range", offsetof(AiClassDesc, range), 50, 0, 250, 0.5f),
    Desc::Group("fade"),
    Desc::Float(DESC_FLOAT, "time", offsetof(AiClassDesc, fadeTime), 0.1f, 0, 3, 0.006f),
    Desc::Group("avoidance"),
    Desc::Float(DESC_FLOAT, "lookahead", offsetof(AiClassDesc, lookahead), 2, 0, 10, 0.02f),
    Desc::Group("animation"),
    Desc::Int(DESC_BOOL, "useturnanimations", offsetof(AiClassDesc, useTurnAnimations), 0),
    Desc::Group("friends"),
    AI_MASK("faction", friendsFaction),
    AI_MASK("objects", friendsObjects),
    Desc::Group("enemies"),
    AI_MASK("faction", enemiesFaction),
    AI_MASK("objects", enemiesObjects),
    Desc::Group("neutral"),
    AI_MASK("faction", neutralFaction),
    AI_MASK("objects", neutralObjects),
    Desc::Group("vision"),
    Desc::Float(DESC_COS_HALF, "hfov", offsetof(AiClassDesc, hfov), 90, 0, 1, 0.002f),
    Desc::Float(DESC_COS, "vfovupper", offsetof(AiClassDesc, vfovupper), 30, 0, 1, 0.002f),
    Desc::Float(DESC_COS, "vfovlower", offsetof(AiClassDesc, vfovlower), 60, 0, 1, 0.002f),
    Desc::Group("goals"),
    Desc::Int(DESC_KEY, "function", offsetof(AiClassDesc, function), 0),
    Desc::Int(DESC_KEY, "init", offsetof(AiClassDesc, init), 0),
};
#undef AI_MASK

// The offsets 0, 4 and 8 count from the start of one marker, not of the record. Markers are 12
// bytes apart, so z of marker 2 lies at 2 * 12 + 8 = 32, and the count follows the 16 markers at
// 192.
const DescriptorEntry aFormationDescriptor[] = {
    Desc::Array("marker", 0, FormationDesc::kMaxMarkers, sizeof(FormationDesc::Marker), offsetof(FormationDesc, count)),
    Desc::Float(DESC_FLOAT, "x", 0, 0, -100, 100, 0.4f),
    Desc::Float(DESC_FLOAT, "y", 4, 0, -100, 100, 0.4f),
    Desc::Float(DESC_FLOAT, "z", 8, 0, -100, 100, 0.4f),
};

// The three callback rows are offsets within one 12-byte rank, so deletecb of rank 3 lies at 44.
// From "aidata" on, offsets count from the start of the record again. The text sizes 24 and 32
// must match the char arrays.
const DescriptorEntry aAiCreateDescriptor[] = {
    Desc::Array("rank", 0, AiCreateDesc::kMaxRanks, sizeof(AiCreateDesc::Rank), offsetof(AiCreateDesc, rankCount)),
    Desc::Int(DESC_KEY, "createcb", 0, 0),
    Desc::Int(DESC_KEY, "deathcb", 4, 0),
    Desc::Int(DESC_KEY, "deletecb", 8, 0),
    Desc::Group("aidata"),
    Desc::Int(DESC_KEY, "class", offsetof(AiCreateDesc, aiclass), 0),
    Desc::Int(DESC_KEY, "person", offsetof(AiCreateDesc, person), 0),
    Desc::Int(DESC_KEY, "character", offsetof(AiCreateDesc, character), 0),
    Desc::Int(DESC_KEY, "animtable", offsetof(AiCreateDesc, animtable), 0),
    Desc::Int(DESC_KEY, "priority", offsetof(AiCreateDesc, priority), 0),
    Desc::Int(DESC_KEY, "volookupcb", offsetof(AiCreateDesc, volookupcb), 0),
    Desc::Int(DESC_KEY, "spline", offsetof(AiCreateDesc, spline), 0),
    Desc::Int(DESC_KEY, "physical", offsetof(AiCreateDesc, physical), 0),
    Desc::Int(DESC_KEY, "vision", offsetof(AiCreateDesc, vision), 0),
    Desc::Int(DESC_BOOL, "markerasground", offsetof(AiCreateDesc, markerAsGround), 0),
    Desc::Int(DESC_BOOL, "excludefromcutscene", offsetof(AiCreateDesc, excludeFromCutscene), 0),
    Desc::Int(DESC_BOOL, "ignorepositionclear", offsetof(AiCreateDesc, ignorePositionClear), 0),
    Desc::Text("animfile", offsetof(AiCreateDesc, animfile), 24),
    Desc::Text("descfile", offsetof(AiCreateDesc, descfile), 24),
    Desc::Text("name", offsetof(AiCreateDesc, name), 32),
};

// The row count N is deduced from the array, so a table can grow without a second number to keep
// in step.
template <size_t N>
void Register(u32 type, const char* name, int size, const DescriptorEntry (&rows)[N]) {
    // A type already known is left as it is, which makes repeated registration harmless.
    if (DescMgr::FindType(int(type))) return;
    DescMgr::RegisterType(int(type), name, nullptr, nullptr, size, rows, int(N), nullptr);
}

} // namespace

// May be called by itself or through AiDesc_Register, in either order.
void AiEncounterDesc_Register() {
    Register(kFormationType, "formation", int(sizeof(FormationDesc)), aFormationDescriptor);
    Register(kAiCreateType, "aicreate", int(sizeof(AiCreateDesc)), aAiCreateDescriptor);
}

void AiDesc_Register() {
    Register(kAiClassType, "aiclass", int(sizeof(AiClassDesc)), aAiClassDesc);
    AiEncounterDesc_Register();
}
