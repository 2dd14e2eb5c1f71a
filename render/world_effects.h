// The world effects of a running world: decals, halos and trees. Stand-ins until the world effects
// land: managers with nothing to draw.
#pragma once

class DecalMgr {
  public:
    static void Create();
    static void Destroy();
    static DecalMgr* GetInstance() { return mpMgr; }
    static void Update(float t);
    static void Render();
    static void Flush();

  private:
    static DecalMgr* mpMgr;
};

class HaloMgr {
  public:
    static void Create();
    static void Destroy();
    static HaloMgr* GetInstance() { return mpMgr; }
    static void Update(float t);
    static void Render();
    static void ResetHaloTrailHistory();

  private:
    static HaloMgr* mpMgr;
};

class TreeMgr {
  public:
    static void Create();
    static void Destroy();
    static TreeMgr* GetInstance() { return mpMgr; }
    static void Update(float t);
    static void Render();

  private:
    static TreeMgr* mpMgr;
};
