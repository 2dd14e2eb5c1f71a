// Full-screen movie playback. Stand-in until the movie player lands: a movie opens when its file
// ("<path>.bik") is on the disc and then plays for a second of frames (any new press skips a
// skippable one); a missing file gives the open error flag.
#pragma once
#include "host/os/types.h"

struct Input;

class CMovie {
  public:
    static bool sbMoviePlaying;
    static void SetDVDErrorCB(void (*callback)(int code, void* user), void* user);

    CMovie(const char* path, int width, int height);
    ~CMovie();
    CMovie(const CMovie&) = delete;
    CMovie& operator=(const CMovie&) = delete;

    void Update(const Input* input, float t, int skippable);
    void Render();
    void SetVolume(float volume) { mvVolume = volume; }
    bool isDone() const { return mbDone; }
    bool isPlaying() const { return !mbDone && !mbError; }
    bool HasError() const { return mbError; }

  private:
    bool mbError = false;
    bool mbDone = false;
    float mvTime = 0.0f;
    float mvVolume = 1.0f;
};

CMovie* Movie_New(const char* path, int width, int height, float x, float y, int loop, int flags);
