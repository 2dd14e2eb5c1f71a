// Scrolling credits. Stand-in with the final entry points until the user interface lands: the lines
// of the loaded credits file scroll up the screen once, in kStandinSeconds.
#pragma once

struct Input;

class ScrollCredits {
  public:
    static constexpr float kStandinSeconds = 12.0f;

    // Takes a copy of a loaded credits file's text; the caller frees the data afterwards.
    static void LoadCredits(const char* data, unsigned length);
    static void Create();
    static void Destroy();
    static void Update(const Input* input, float t);
    static bool IsDone();
    static void Render();
};
