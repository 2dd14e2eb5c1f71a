// The texture manager: graphics-layer texture objects by 32-bit name, the current texture, and
// the list of texture records that share a texture object.
#pragma once
#include "host/os/types.h"

struct HashTab;
struct TexRom;

// The records using one texture; the array is reallocated to the exact count on every change.
struct TexRom_Tracker {
    const TexRom** records = nullptr;
    u32 count = 0;

    void IncRefCount(const TexRom* t); // appends a non-null record
    // Removes a tracked record and answers the count before removal (0 for null or an
    // untracked record, which change nothing). When records remain, the texture is set up
    // again from the first of them.
    u32 DecRefCount(const TexRom* t);
};

class GLTexture {
  public:
    virtual ~GLTexture();
    virtual GLTexture* GetCurrentAnimFrame() { return nullptr; }

    TexRom_Tracker mTracker;
};

class GLTextureMgr {
  public:
    static GLTextureMgr* mpInstance;

    static void Create();
    static void Destroy();
    // Finds or creates the texture object of the name, makes it current and tracks the record.
    static GLTexture* AddTexture(unsigned int name, TexRom* record);
    // Answers 1 while records remain; otherwise deletes the object and answers 0. A name that
    // is not in the table is reported and answers 0.
    static int DeleteTexture(unsigned int name, TexRom* record);
    static GLTexture* FindTexture(unsigned int name);
    static void SetCurrentTexture(GLTexture* t);
    static GLTexture* GetCurrentTexture();
    // Goes up whenever a texture object is made or deleted: a holder of texture objects that did not
    // get them from the manager just now looks them up again when it changed.
    static u32 Generation() { return svGeneration; }

    static u32 svGeneration;
    HashTab* mTable = nullptr;
    GLTexture* mCurrent = nullptr;
};
