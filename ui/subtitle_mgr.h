// Subtitles. Stand-in until the user interface lands: creation and teardown are recorded.
#pragma once

class SubtitleMgr {
  public:
    static void Create();
    static void Destroy();
};
