// Data sets: loaded blocks whose first word is "vaps", an outer VarArray whose elements are typed
// VarArrays, one per kind of content. After loading, the fix-up pass walks the typed arrays in a
// fixed order and resolves each element in place; before freeing, the fix-down pass undoes the
// registrations. Also the file-extension handlers of the core's own files (scripts, descriptors,
// archetypes) through which the file database hands whole loaded files to their readers.
#pragma once
#include "core/list.h"
#include "core/var_array.h"
#include "host/os/types.h"

// Slots of the typed arrays.
enum DatasetType {
    DATASET_TEXTURE = 0,    // TexRom
    DATASET_MESH3D = 3,     // Mesh3d_Wii
    DATASET_MESH3DDATA = 4, // Mesh3dData_Wii
    DATASET_GRID = 5,       // GridDefinition
    DATASET_COLLISION = 6,  // collision data blocks
    DATASET_ANIMTRACK = 9,  // AnimTrack
    DATASET_BONES = 12,
    DATASET_SKELANIM = 13, // SkelAnim
    DATASET_INSTANCE = 14, // RomInstance
    DATASET_LIMBS = 17,
    DATASET_SKIN = 22,      // Skin4Rom_Wii
    DATASET_SOUNDBANK = 24, // sound banks
};
constexpr int kDatasetNumTypes = 25;
// The file database reads data sets into 128-byte aligned buffers: an array asking for a larger
// alignment could not find its elements, and the data set is refused.
constexpr u32 kDatasetMaxAlign = 7;

// Sound bank element (type 24), 32-bit words.
constexpr u32 kSoundBankLengthAt = 4;     // bytes of bank data
constexpr u32 kSoundBankSwapGroupAt = 16; // non-zero: the data of one swap group of a loaded bank
constexpr u32 kSoundBankKeyAt = 20;       // the bank's name key
constexpr u32 kSoundBankGroupAt = 24;     // the swap group number
constexpr u32 kSoundBankDataAt = 32;      // the bank data

constexpr u32 DATASET_FIXEDUP = 1;
constexpr u32 DATASET_FIXEDDOWN = 2;

struct Dataset {
    Node_t node; // the database's list of data sets
    VarArray* outer;
    VarArray* parts[kDatasetNumTypes];
    u32 fixState;  // DATASET_FIXEDUP, DATASET_FIXEDDOWN
    u8* soundCut;  // where the memory from the first whole sound bank on went back, or null
    char name[64]; // the file, for reports
};

struct Mesh3d_Wii;
struct HavokData;
struct DBFileQEntry;

// Whether the block's first word is "vaps" (the block holds at least 4 bytes).
bool Data_isDataset(const void* block);

// A zeroed record from the current heap, or null.
Dataset* Dataset_New();
// Checks the loaded block of blockSize bytes, turns it to host order and makes the outer array (which
// owns the block) and the typed arrays: a later array of one type replaces an earlier one; one whose
// record cannot be allocated leaves its slot empty. A block that is no data set, or whose outer or
// typed arrays do not fit their bytes, ask for an alignment past kDatasetMaxAlign or name a type past
// the last slot, is refused with a report naming `name`: false is returned and the block stays the
// caller's (its bytes then undefined).
bool Dataset_NewROM(Dataset* ds, void* block, u32 blockSize, const char* name);
// Unlinks the record when it is listed, deletes the typed arrays and the outer array (freeing the
// block) and frees the record.
void Dataset_Delete(Dataset* ds);

// Element data, or null (also when the data set has no array of that type).
void* Dataset_Find(const Dataset* ds, int type, unsigned long key);
int Dataset_FindAll(const Dataset* ds, int type, unsigned long key, int max, void** out);
VarArray* Dataset_Part(const Dataset* ds, int type);
Mesh3d_Wii* Dataset_GetMesh3d(const Dataset* ds, unsigned key);
HavokData* Dataset_GetICS(const Dataset* ds, unsigned key);

// out = a, b and c joined (null parts count as empty). False, with out cut to fit, when the name
// needs more than outSize bytes.
bool Dataset_GenName(char* out, unsigned outSize, const char* a, const char* b, const char* c);

// Fix-up and fix-down. A fix function is called for every element of its type's array with the
// data set as the last argument, and returns 1. The fix-up table runs types 0, 4, 3, 14, 9, 22, 12,
// 13, 5, 24 in that order (textures before the mesh data that looks them up, mesh data before the
// meshes that point at it), the fix-down table types 0, 3, 24; types outside a table that are
// registered later run after its rows, in the order of their registration. Each type's fix-up turns
// its element payloads to host order once, in place.
//
// Built in: bones (12, nothing to do). The readers of the other types register theirs when they
// start: Dataset_RegTex (0), Dataset_FixMesh3dData (4), Dataset_FixMesh3d (3), Dataset_FixInstance
// (14), Dataset_FixAnimTracks (9), Dataset_FixSkin4Rom (22), Dataset_FixBoneAnims (13),
// Dataset_FixGrid (5), the sound banks' Dataset_FixFMOD (24, sound/sound_dataset.h); down:
// Dataset_FreeTex (0), Dataset_CleanupMesh3d (3), Dataset_FreeFMOD (24).
// A type without a function is skipped.
typedef int (*DatasetFixFn)(void* element, unsigned long key, unsigned long size, void* dataset);
// Sets (or with null clears) the function of a type's row, keeping the row's place.
void Dataset_RegisterFixup(int type, DatasetFixFn fn);
void Dataset_RegisterFixdown(int type, DatasetFixFn fn);
DatasetFixFn Dataset_GetFixup(int type);
DatasetFixFn Dataset_GetFixdown(int type);
// Back to the built-in tables.
void Dataset_ResetFixTables();

// Handed to the file database at its creation; called after loading and before freeing each data
// set. Each runs once per data set. After the sound banks' row, the memory from the lowest-addressed
// whole bank to the block's end goes back to the heap when nothing still in use lies there (other
// arrays, swap groups): those banks' data is gone, only their keys remain for the fix-down. A type-24
// fix-up must leave the sound bank headers in host order.
void Dataset_Fixup(Dataset* ds, void* user);
void Dataset_Fixdown(Dataset* ds, void* user);

int Dataset_FixBones(void* element, unsigned long key, unsigned long size, void* dataset);

// File-extension handlers: each hands the loaded file of the entry to its reader and frees the data.
// ".ddf": key = name key of the file name; binary (0x1BADBABE) to DescMgr::LoadFile, else AddXML.
void Dataset_ExtensionCB_ddf(const DBFileQEntry* entry, const char* extension, void* user);
// ".ds": DScriptMgr::LoadScript(data, length, name).
void Dataset_ExtensionCB_ds(const DBFileQEntry* entry, const char* extension, void* user);
// ".at": binary (0x1BADBABE) to ArchetypeMgr::LoadFile, else ParseFile.
void Dataset_ExtensionCB_at(const DBFileQEntry* entry, const char* extension, void* user);
// The credits' ".cre" handler is the user interface's (ui/scroll_credits.h), registered by the start-up.
