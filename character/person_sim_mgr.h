// Owner of every person and its character data. Stand-in until the person pools land: only the
// preload question the mission asks.
#pragma once

class PersonSimMgr {
  public:
    // The person pools have loaded what they preload.
    static int IsPreloadingDone();
    static void SetPreloadingDoneForTest(int done);
};
