// Full-motion movies. CMovie holds what every platform shares (fades, cancel by controller, the
// disc-error hook, the flag that a player exists); MovieWII plays a file through the movie codec,
// decodes into frame textures, draws them and survives a disc that goes away mid-movie. The
// owner calls Update then Render once a frame, polls isDone and deletes the player once done.
#pragma once
#include "host/movie/bink.h"
#include "host/os/types.h"
#include "platform/movie_textures.h"

struct Input;
struct Heap;

class CMovie {
  public:
    struct _FadeInfo {
        float duration; // seconds; 0 = no fade running
        float level;    // 1 full volume, falls to 0
    };

    static int sbMoviePlaying;
    static void (*mpfDVDError)(int status, void* user);
    static void* mpDVDErrorUserdata;
    static void SetDVDErrorCB(void (*callback)(int status, void* user), void* user);

    virtual ~CMovie();
    virtual void Update(const Input* input, float dt, int allowCancel) = 0;
    virtual void SetVolume(float volume) = 0;
    // 0 playing, 1 done, 2 done after a stop (or a cancel)
    virtual int isDone() = 0;
    virtual int isPlaying() { return TstFlags(1) ? 1 : 0; }
    virtual int isStartedToPlay() { return 1; }
    virtual void Render() = 0;
    virtual void Abort() = 0;
    virtual int BranchTo(const char* name) = 0;
    virtual void Pause(int pause) {}
    virtual void Stop() = 0;
    virtual void EnableLooping() = 0;

    // The movie could not be opened: it draws nothing and reports done.
    bool IsFailed() const { return mbFailed != 0; }
    int TstFlags(unsigned mask) const { return int(mFlags & mask); }
    // A press of button 1 or B on the given input (null: any connected controller).
    static bool doCancel(const Input* input);
    static void InitFade(_FadeInfo* fade);
    void FadeOut(float seconds);
    void HandleFade(_FadeInfo* fade, float dt);

  protected:
    CMovie() = default;
    _FadeInfo mFade{0.0f, 1.0f};
    float mfFadeVolume = 1.0f; // what a running fade scales by its level: the volume when it began
    float mfLastVolume = 1.0f; // the last volume asked for
    u8 mbStop = 0;
    u8 mFlags = 0;
    u8 mbFailed = 0;
};

class MovieWII : public CMovie {
  public:
    MovieWII(const char* name, float width, float height, float x, float y, float z, int soundTrack, Heap* heap,
             int wideScreenVersion);
    ~MovieWII() override;
    void Update(const Input* input, float dt, int allowCancel) override;
    void SetVolume(float volume) override;
    int isDone() override;
    void Render() override;
    void Abort() override { mbAborted = 1; }
    int BranchTo(const char*) override { return 0; }
    void Pause(int pause) override;
    void Stop() override;
    void EnableLooping() override { mbLooping = 1; }

    // For tests and the codec's hooks.
    HBINK Handle() const { return mpBink; }
    int PauseCount() const { return mPauseCount; }
    float Volume() const { return mfVolume; }
    const char* Path() const { return maPath; }
    void BinkLoaded(bool ok); // the memory read has completed

  private:
    void PreLoaded();
    // A handle whose file is in: volumes and pauses reach its sound.
    bool HandleReady() const { return mpBink && !mbWaitForFile && !mbReopening; }
    void FinishReopen();

    HBINK mpBink = nullptr;
    BinkTextures mTextures;
    bool mbTexturesMade = false;
    float mfX = 0, mfY = 0, mfZ = 0;
    float mfFrameTime = 0;
    int mnWidth = 0, mnHeight = 0;
    u8 mbAborted = 0;
    s8 mPauseCount = 0;
    u8 mbHasAlpha = 0;
    s8 mSoundTrack = 0;
    int mbFirstDrawDone = 0;
    Heap* mpHeap = nullptr;
    char maPath[256] = {};
    u32 mResumeFrame = 0;
    u8 mbVolumePending = 0;
    float mfVolume = 1.0f;
    float mfVolumeBeforePause = 1.0f;
    u32 mFileSize = 0;
    u8* mpImage = nullptr;
    int mbReady = 0;
    int mbOpenPending = 0;
    int mbOpened = 0;
    int mbFromMemory = 0;
    int mbResumeVolumePending = 0;
    float mfElapsed = 0;
    int mbLooping = 0;
    int mbWaitForFile = 0; // the codec is still reading the file in
    int mbReopening = 0;   // reopened after a disc error: the file is being read in again
    struct MemoryRead* mpRead = nullptr;
};

// Boot and mission movies (the game flow): no heap of their own.
CMovie* Movie_New(const char* name, unsigned width, unsigned height, float x, float y, int soundTrack,
                  int wideScreenVersion);
// Overlay movies: with a heap of their own (short files are read whole into it first).
CMovie* Movie_New(const char* name, float width, float height, float x, float y, float z, int soundTrack,
                  Heap* heap);
// The disc probe's drive status (0: the drive is idle and well), for tests.
s32 Movie_ProbeDrive();
