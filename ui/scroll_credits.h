// Scrolling credits. Stand-in with the final entry point the file database's ".cre" handler calls,
// until the user interface lands.
#pragma once

class ScrollCredits {
  public:
    // Takes a copy of a loaded credits file's text; the caller frees the data afterwards.
    static void LoadCredits(const char* data, unsigned length);
};
