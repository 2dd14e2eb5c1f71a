// Subtitles. Stand-in until the user interface lands: creation and teardown are recorded; there are
// no subtitles to show.
#pragma once

class SubtitleMgr {
  public:
    static void Create();
    static void Destroy();
    static void Update(float) {}
    static void Stop() {}
    static void Render() {}
    static void SetSubtitles(int) {}
    static void SetFullWidthAvailable(int) {}
};
