// File database: loads whole files from the disc under a group id, hands each to its completion
// callback or to the handler of its extension, and keeps the data sets among them listed so that
// their elements can be found by type and name key. One file of the queue is loaded at a time by the
// database job; critical files (whose names mark them as needed at once) bypass the queue and are
// read at the highest disc priority. A flush of a group releases what the group loaded.
// Main thread only.
#pragma once
#include "core/list.h"
#include "core/script/vm.h"
#include "host/os/types.h"

struct CDVDSlot;
struct Dataset;
struct Fontset;
struct Heap;
struct Job;
struct Queue;
class StringMgr;

struct Database;
struct DBFileQEntry;

// Completion codes.
enum {
    DB_LOADED = 1,         // data: the Dataset* of a data set, else the buffer (the callback owns it)
    DB_ALREADY_LOADED = 2, // a file of the same group and name is listed; its count was raised
    DB_CANCELLED = 3,      // flushed while it waited in the queue
    DB_FAILED = 4,         // cannot be opened, no buffer, refused, or no room in the queue
};

// Group ids with a meaning here.
enum : s32 {
    DB_GROUP_ALL = 0,        // a flush of group 0 releases every group but the system group
    DB_GROUP_DEFERRED = 1,   // files of this group never bypass the queue
    DB_GROUP_SYSTEM = 10000, // system and language text files
};

typedef void (*DBFileCB)(Database* db, void* data, unsigned int size, void* user, int code);
// Takes over the loaded buffer of the entry (entry->data, entry->size) and frees it with Mem_Free.
typedef void (*DBExtensionCB)(const DBFileQEntry* entry, const char* extension, void* user);
typedef void (*DBDatasetCB)(Dataset* ds, void* user);

constexpr u32 DBQ_CANCELLED = 1; // entry flag
constexpr int kDBQueueSize = 32;
constexpr int kDBNameSize = 64; // names hold at most 63 characters
constexpr int kDBMaxExtensions = 10;
constexpr int kDBExtensionSize = 10; // at most 9 characters
constexpr u32 kDBFileHeapSize = 0xC00000;
constexpr u32 kDBBufferRounding = 8192;
constexpr int kDBMaxLowerEndGroups = 32;
constexpr int kDBLanguages = 12;
constexpr int kDBLanguageNameSize = 32;
constexpr u32 kDBStringKB = 140; // the text string manager's heap
constexpr u32 kDBStrings = 2000;

// A queued or loading file.
struct DBFileQEntry {
    u32 flags; // DBQ_CANCELLED
    s32 group;
    CDVDSlot* slot;
    u32 size;
    u32 arrived;
    void* data;
    DBFileCB callback;
    void* user;
    Heap* heap; // where the buffer comes from: the file heap
    char name[kDBNameSize];
};

enum { DB_KIND_DATASET = 0, DB_KIND_FONTSET = 1 };

// A listed file.
struct DBLoadedFile {
    Node_t node;
    s32 group;
    u16 refCount;
    u16 kind;
    char name[128];
    u32 key;    // Cinder::Crc32 of the name
    void* data; // Dataset* or Fontset*
};

struct DBExtension {
    char extension[kDBExtensionSize];
    DBExtensionCB handler;
    void* user;
};

// Job states.
enum {
    DB_STATE_START = 0,
    DB_STATE_NEXT = 1,
    DB_STATE_OPEN = 2,
    DB_STATE_WAIT = 3,
    DB_STATE_FINISH = 4,
};

// A queued file whose read was abandoned (its entry cancelled) while the disc threads still held it:
// the buffer and the file stay until the read has landed.
struct DBOrphanLoad {
    CDVDSlot* slot; // also the user data of its disc request
    void* buffer;
};

// A request that could not be queued: reported failed by the job at its next run.
struct DBRefused {
    DBRefused* next;
    DBFileCB callback;
    void* user;
};

// A critical file being read. Its disc request carries the entry, which comes first.
struct DBCriticalLoad {
    DBFileQEntry entry;
    DBCriticalLoad* next;
};

struct Database {
    s32 state;
    Job* job;
    Heap* heap;   // "DB File Heap"
    s32 pending;  // files queued or being loaded
    Queue* queue; // of DBFileQEntry
    DBFileQEntry current;
    List_t loaded; // of DBLoadedFile, in load order
    DBDatasetCB fixup;
    DBDatasetCB fixdown;
    s32 numExtensions;
    DBExtension extensions[kDBMaxExtensions];
    DBOrphanLoad orphans[20];
    DBRefused* refused; // oldest first
    DBCriticalLoad* critical;
};

struct DBSingleton {
    VM::VMObject* stringLoadedCB; // called after a text string file has been loaded
    Database* db;
    StringMgr* strings; // made by the text string manager
    char languageFiles[kDBLanguages][kDBLanguageNameSize];
};

extern DBSingleton* DB_pDB;

// ---- facade: each does nothing, or returns 0 or null, while there is no database ----------------
// Once: the singleton, the database with its job (a child of the running job) and the text string
// manager.
void DB_New(DBDatasetCB fixup, DBDatasetCB fixdown);
// Deletes the database job (which cleans the database up) and the singleton.
void DB_Delete();
// Queues a file; a name without one of the raw extensions gets ".wii" appended.
void DB_QFile(s32 group, const char* name, DBFileCB callback, void* user);
// Files queued or being loaded: callers wait for 0.
int DB_Pending();
void DB_Flush(s32 group);
// 1, or 0 when the table is full or the extension too long.
int DB_RegisterExtension(const char* extension, DBExtensionCB handler, void* user);
// Calls fn on every element of the part of the given type of every listed data set, in list order.
void DB_Callback(int type, int (*fn)(void* data, unsigned long key, unsigned long size, void* user),
                 void* user);

void* DB_GetTex(u32 key);       // type 0
void* DB_GetMesh3d(u32 key);    // type 3
void* DB_GetCityGrid(u32 key);  // type 5
void* DB_GetICS(u32 key);       // type 6
void* DB_GetAnimTrack(u32 key); // type 9
void* DB_GetBones(u32 key);     // type 12
void* DB_GetSkelAnim(u32 key);  // type 13
void* DB_GetInstance(u32 key);  // type 14
void* DB_GetLimbs(u32 key);     // type 17
void* DB_GetSkin4Rom(u32 key);  // type 22
// Every type-9 element with the key across the listed data sets, at most max; returns the count.
int DB_GetAnimTrackAll(u32 key, int max, void** out);

void DB_AddFontset(s32 group, Fontset* fontset);
Fontset* DB_GetFont(const char* name);
// Font sets are the renderer's: how a listed one is deleted with its group and the name key it is
// found by, registered at start-up. Without them font sets are neither found nor deleted.
struct DBFontsetHooks {
    void (*destroy)(Fontset* fontset);
    u32 (*nameKey)(const Fontset* fontset);
};
void DB_SetFontsetHooks(const DBFontsetHooks& hooks);
Database* DB_GetGlobalDatabase();

// Language text files by language number (0..11): 1, or 0 for a bad language or a name too long.
int DB_RegisterLanguageFile(int language, const char* name);
// The registered file name, or null.
const char* DB_GetLanguageFile(int language);

// Files queued later under one of these group ids are placed at the low end of the file heap.
void Database_SetLowerEndAllocations(const u32* groupIds, int count);

// ---- the database ----------------------------------------------------------------------------
Database* Database_New(DBDatasetCB fixup, DBDatasetCB fixdown);
void Database_QFile(Database* db, s32 group, const char* name, DBFileCB callback, void* user);
void Database_Flush(Database* db, s32 group);
void Database_Run(Job* job, void* user);
void Database_Clean(Job* job, void* user);
// The first element of the type with the key over the listed data sets, in load order, or null.
void* Database_Find(Database* db, int type, u32 key);
int Database_FindAll(Database* db, int type, u32 key, int max, void** out);
// The listed file of the group and name, or null.
DBLoadedFile* Database_FindLoaded(Database* db, s32 group, const char* name);

// Whether a file of this group and (expanded) name bypasses the queue.
bool Database_IsCritical(s32 group, const char* name);
// Writes the name as the database reads it (".wii" appended unless it has a raw extension) into out
// (kDBNameSize bytes, lower-cased). False when it does not fit.
bool Database_ExpandName(const char* name, char* out);

// Starts the read of an opened entry into a buffer of its heap; false (buffer freed) when no buffer
// or no disc request could be had.
bool DBFileQEntry_Stream(DBFileQEntry* entry, bool critical);
// Arrival of a queued file's read: the slot's bytes are complete and its file closed.
void DBFileQEntry_StreamCallback(void* slot);
// Arrival of a critical file's read: the file is listed or handed to its callback.
void DBFileQEntry_StreamCallback_Critical(void* load);
