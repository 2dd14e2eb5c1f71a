// Top-level objects the root job can run: each registers itself by name when constructed (usually
// as a static object); the root job starts the one named "Game Unittest" or offers all of them in
// its test menu. Stand-in registry until the game flow lands.
#pragma once

class UnittestRoot {
  public:
    explicit UnittestRoot(const char* name = "noname");
    virtual ~UnittestRoot();
    // Builds the object's world and returns the object to run.
    virtual UnittestRoot* Create() { return this; }
    virtual void Destroy() {}
    virtual void Update(float) {}
    virtual void Render() {}
    virtual void* GetCamera() { return nullptr; }
    virtual int IsDone() { return 0; }

    const char* Name() const { return mpName; }

  private:
    const char* mpName;
};

// Sorts the registry by name.
void UnittestMgr_Sort();
// The first entry whose lower-cased name contains the lower-cased text (with its index), or null.
UnittestRoot* UnittestMgr_FindName(const char* name, unsigned* index);
unsigned UnittestMgr_NumEntries();
UnittestRoot* UnittestMgr_Entry(unsigned i);
