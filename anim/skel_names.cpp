// Bone type names and the marker lookup table.
#include <cstring>

#include "anim/bone_array.h"

// The position of a name is its type number: "unknown" is 0, "head" 1, "root" 30 and "l hand" 40.
// Inserting, removing or reordering a name therefore changes the numbers of others. A list shorter
// than kSkelBoneNumTypes would still compile but leave null pointers at its end, which strcmp and
// strcpy must not be given; a longer one does not compile.
const char* const apzSkelBoneNames[kSkelBoneNumTypes] = {
    "unknown",        "head",          "neck",          "neck1",         "neck2",         "neck3",
    "neck4",          "ponytail1",     "ponytail11",    "ponytail12",    "ponytail13",    "ponytail14",
    "ponytail2",      "ponytail21",    "ponytail22",    "ponytail23",    "ponytail24",    "hair0",
    "hair01",         "hair02",        "hair03",        "hair04",        "hair05",        "hair11",
    "hair12",         "hair13",        "hair2",         "hair21",        "hair22",        "hair23",
    "root",           "pelvis",        "spine",         "spine1",        "spine2",        "spine3",
    "spine4",         "l clavicle",    "l upperarm",    "l forearm",     "l hand",        "l finger0",
    "l finger01",     "l finger02",    "l finger1",     "l finger11",    "l finger12",    "l finger2",
    "l finger21",     "l finger22",    "l finger3",     "l finger31",    "l finger32",    "l finger4",
    "l finger41",     "l finger42",    "r clavicle",    "r upperarm",    "r forearm",     "r hand",
    "r finger0",      "r finger01",    "r finger02",    "r finger1",     "r finger11",    "r finger12",
    "r finger2",      "r finger21",    "r finger22",    "r finger3",     "r finger31",    "r finger32",
    "r finger4",      "r finger41",    "r finger42",    "l thigh",       "l calf",        "l foot",
    "l toe0",         "l toe01",       "l toe02",       "l toe1",        "l toe11",       "l toe12",
    "l toe2",         "l toe21",       "l toe22",       "l toe3",        "l toe31",       "l toe32",
    "l toe4",         "l toe41",       "l toe42",       "r thigh",       "r calf",        "r foot",
    "r toe0",         "r toe01",       "r toe02",       "r toe1",        "r toe11",       "r toe12",
    "r toe2",         "r toe21",       "r toe22",       "r toe3",        "r toe31",       "r toe32",
    "r toe4",         "r toe41",       "r toe42",       "tail",          "tail1",         "tail2",
    "tail3",          "tail4",         "l tail",        "l tail1",       "l tail2",       "l tail3",
    "l tail4",        "r tail",        "r tail1",       "r tail2",       "r tail3",       "r tail4",
    "l jacket1",      "l jacket2",     "l jacket3",     "r jacket1",     "r jacket2",     "r jacket3",
    "c jacket1",      "c jacket2",     "hood",          "l dress1",      "l dress11",     "l dress12",
    "l dress13",      "l dress2",      "l dress21",     "l dress22",     "l dress23",     "l dress3",
    "l dress31",      "l dress32",     "l dress33",     "l dress4",      "l dress41",     "l dress42",
    "l dress43",      "r dress1",      "r dress11",     "r dress12",     "r dress13",     "r dress2",
    "r dress21",      "r dress22",     "r dress23",     "r dress3",      "r dress31",     "r dress32",
    "r dress33",      "r dress4",      "r dress41",     "r dress42",     "r dress43",     "l ear",
    "r ear",          "l eye",         "l eyeball",     "l eyetop",      "l eyebottom",   "l eyelidtop",
    "l eyelidbottom", "r eye",         "r eyeball",     "r eyetop",      "r eyebottom",   "r eyelidtop",
    "r eyelidbottom", "tongue",        "mouth",         "mouthtop1",     "mouthtop2",     "mouthtop3",
    "mouthtop4",      "mouthtop5",     "mouthbottom1",  "mouthbottom2",  "mouthbottom3",  "mouthbottom4",
    "mouthbottom5",   "cape",          "l cape0",       "l cape01",      "l cape02",      "l cape1",
    "l cape11",       "l cape12",      "r cape0",       "r cape01",      "r cape02",      "r cape1",
    "r cape11",       "r cape12",      "m cape0",       "m cape01",      "m cape02",      "r frontleg0",
    "r frontleg01",   "r frontleg02",  "r frontleg03",  "r frontleg04",  "r middleleg0",  "r middleleg01",
    "r middleleg02",  "r middleleg03", "r middleleg04", "r backleg0",    "r backleg01",   "r backleg02",
    "r backleg03",    "r backleg04",   "l frontleg0",   "l frontleg01",  "l frontleg02",  "l frontleg03",
    "l frontleg04",   "l middleleg0",  "l middleleg01", "l middleleg02", "l middleleg03", "l middleleg04",
    "l backleg0",     "l backleg01",   "l backleg02",   "l backleg03",   "l backleg04",
};

namespace {

struct MarkerRow {
    u32 key;
    // Unsigned, so that the highest number listed, 0x89, comes back from the lookup as 137 and not
    // as a negative int.
    u8 id;
};

// No number here is 0, which leaves 0 free to mean "no marker" in the lookup. The keys are not
// sorted, so a binary search would miss rows. The size is written out: a further row needs a
// higher count, while a count set too high only adds rows with key 0 and number 0.
constexpr MarkerRow kMarkers[22] = {
    {0x13CD95FD, 0x21}, {0xE9C2A89E, 0x22}, {0x8372886C, 0x23}, {0xD3AE71BC, 0x24}, {0x29A14CDF, 0x25},
    {0x43116C2D, 0x26}, {0x895E4245, 0x27}, {0x73517F26, 0x28}, {0x19E15FD4, 0x29}, {0xDB5C44C2, 0x41},
    {0x215379A1, 0x42}, {0xFAFC5FC6, 0x61}, {0x00F362A5, 0x62}, {0x8EBD12CB, 0x81}, {0x1E020F5A, 0x82},
    {0xE40D3239, 0x83}, {0x92C6C5DF, 0x84}, {0x68C9F8BC, 0x85}, {0x19A9767E, 0x86}, {0xB6611DB0, 0x87},
    {0x4C6E20D3, 0x88}, {0x363BD6D8, 0x89},
};

} // namespace

// Neither argument is checked. The type must lie between 0 and kSkelBoneNumTypes - 1, so a -1 from
// SkelBone_StringToType has to be caught before it gets here. The buffer needs at least 15 bytes:
// the longest names, such as "l eyelidbottom", have 14 characters, and strcpy adds the closing
// zero.
void SkelBone_TypeToString2(int type, char* buffer) {
    std::strcpy(buffer, apzSkelBoneNames[type]);
}

// Tries the names in order of type and returns the first match. The whole name must agree, with
// case and spaces: "l hand" gives 40, while "L Hand" gives -1. The name must not be null.
int SkelBone_StringToType(const char* name) {
    for (int i = 0; i < kSkelBoneNumTypes; ++i)
        if (std::strcmp(name, apzSkelBoneNames[i]) == 0) return i;
    // Not 0, since that is the type of the listed name "unknown".
    return -1;
}

// Looks for the exact key row by row: 0xDB5C44C2 gives 0x41, and a key that is not listed gives 0.
int SkelMarker_GetSkelMarker(u32 key) {
    for (const MarkerRow& row : kMarkers)
        if (row.key == key) return row.id;
    return 0;
}
