// Top-level objects the root job can run. Each registers itself when constructed (usually as a
// static object) in a fixed registry of 32; the root job starts the one named "Game Unittest".
#pragma once

class UnittestRoot {
  public:
    static constexpr int kNameSize = 128;
    static constexpr unsigned kMaxEntries = 32;

    // The name starts as "noname" (or the given one); the object is appended to the registry,
    // unless it is full (reported).
    explicit UnittestRoot(const char* name = nullptr);
    // Leaves the registry; the last entry moves into the freed place.
    virtual ~UnittestRoot();
    UnittestRoot(const UnittestRoot&) = delete;
    UnittestRoot& operator=(const UnittestRoot&) = delete;

    // Builds the object's world and returns the object to run (null: nothing to run).
    virtual UnittestRoot* Create() { return this; }
    virtual void Destroy() {}
    virtual void Update(float) {}
    virtual void Render() {}
    virtual void* GetCamera() { return nullptr; }
    virtual int IsDone() { return 0; }

    // Copies the name (cut to 127 characters); null sets "noname".
    void SetName(const char* name);
    const char* Name() const { return maName; }

  private:
    char maName[kNameSize];
};

// Sorts the registry by name, byte-wise ascending.
void UnittestMgr_Sort();
// The first entry whose lower-cased name contains the lower-cased text (with its index), or null.
UnittestRoot* UnittestMgr_FindName(const char* text, unsigned* index);
unsigned UnittestMgr_NumEntries();
// The entry, or null when the index is not below the count.
UnittestRoot* UnittestMgr_Entry(unsigned index);
