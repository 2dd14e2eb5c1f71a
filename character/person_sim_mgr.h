// The owner of all persons and their character data. Stand-in until the person pools land: the
// manager exists for one world and has no persons.
#pragma once

class PersonSimMgr {
  public:
    static void Create();
    static void Destroy();
    static PersonSimMgr* GetInstance() { return mpMgr; }
    static void Update(float t);
    static void Render();
    // Back to no persons, the manager kept (a mission restart or a world's teardown).
    static void Restart();

  private:
    static PersonSimMgr* mpMgr;
};
