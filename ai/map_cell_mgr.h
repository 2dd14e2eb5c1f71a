// The AI's navigation map cells. Stand-in until the AI lands: it keeps the start cell it is given.
#pragma once
#include "host/os/types.h"

class MapCellMgr {
  public:
    static void Create();
    static void Destroy();
    static MapCellMgr* GetInstance() { return mpMgr; }
    static void Update();
    static void Render();
    static void Reset();
    static void SetStartCellID(u32 cell);
    static u32 GetStartCellID() { return mpMgr ? mpMgr->mStartCell : 0; }

  private:
    static MapCellMgr* mpMgr;
    u32 mStartCell = 0;
};
