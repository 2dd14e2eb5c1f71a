#include "platform/movie.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/boot_wii.h"
#include "core/files/content_mgr.h"
#include "core/heap.h"
#include "core/singleton.h"
#include "host/dvd/dvd.h"
#include "host/gx/gx.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "host/vi/vi.h"
#include "core/input/controller_mgr.h"
#include "core/input/input.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_matrix.h"
#include "render/gl/gl_pipeline.h"
#include "render/gl/gl_state.h"
#include "sound/sound_mgr.h"

int CMovie::sbMoviePlaying = 0;
void (*CMovie::mpfDVDError)(int, void*) = nullptr;
void* CMovie::mpDVDErrorUserdata = nullptr;

namespace {
constexpr u32 kOpenFlags = 0x304400;
constexpr u32 kMemoryOpenFlags = 0x4104400;
constexpr u32 kMemoryLimit = 0x380000; // shorter files are read whole into the player's heap
constexpr u32 kCancelButtons = INPUT_BTN_ONE | INPUT_BTN_B;
constexpr float kCancelAfter = 2.0f;

// A drive-status probe: a small read of a file that is always on the disc, so that the drive
// reports its state.
struct Probe {
    DVDFileInfo file{};
    int created = 0;
    u8 buffer[32] __attribute__((aligned(32)));
};
Probe sMyFile, sMyTentativeFile;

void ProbeRead(s32, DVDFileInfo*) {}

s32 RunProbe(Probe* p) {
    if (!p->created) {
        p->created = DVDOpen("system.cnf", &p->file) ? 1 : 0;
        if (p->created) DVDReadAsyncPrio(&p->file, p->buffer, 32, 0, ProbeRead, 2);
    }
    s32 status = DVDGetDriveStatus();
    // a drive that is reading (the probe's own read) is well
    if (status == DVD_STATE_BUSY || status == DVD_STATE_WAITING) status = DVD_STATE_END;
    if (status == DVD_STATE_END && p->created) {
        DVDClose(&p->file);
        p->created = 0;
    }
    return status;
}

void CloseProbe(Probe* p) {
    if (!p->created) return;
    DVDClose(&p->file);
    p->created = 0;
}

void ReportDrive(s32 status) {
    ContentMgr::mErrorCode = status;
    if (CMovie::mpfDVDError) CMovie::mpfDVDError(status, CMovie::mpDVDErrorUserdata);
}

void* SoundSystem() {
    auto* mgr = Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::m_instance; // never made here
    return mgr ? mgr->GetSystem() : nullptr;
}
} // namespace

// The whole file read into the player's heap (short movies).
struct MemoryRead {
    DVDFileInfo file{};
    bool open = false;
    std::atomic<int> state{0}; // 0 reading, 1 in, -1 failed
};

namespace {
void MemoryReadDone(s32 result, DVDFileInfo* info) {
    auto* r = static_cast<MemoryRead*>(info->cb.userData);
    r->state.store(result >= 0 && u32(result) >= info->length ? 1 : -1);
}
} // namespace

// ---- CMovie ----------------------------------------------------------------------------------

CMovie::~CMovie() {
    sbMoviePlaying = 0;
}

void CMovie::SetDVDErrorCB(void (*callback)(int, void*), void* user) {
    mpfDVDError = callback;
    mpDVDErrorUserdata = user;
}

bool CMovie::doCancel(const Input* input) {
    if (input) return (input->pressed & kCancelButtons) != 0;
    if (!ControllerMgr::mpInstance) return false;
    for (int c = 0; c < 4; ++c) {
        const Input* in = ControllerMgr::mpInstance->GetInput(c);
        if (in && in->connected && (in->pressed & kCancelButtons)) return true;
    }
    return false;
}

void CMovie::InitFade(_FadeInfo* fade) {
    fade->duration = 0.0f;
    fade->level = 1.0f;
}

void CMovie::FadeOut(float seconds) {
    // the fade scales the volume the movie has when it starts
    if (mFade.duration == 0.0f) mfFadeVolume = mfLastVolume;
    mFade.duration = seconds;
}

void CMovie::HandleFade(_FadeInfo* fade, float dt) {
    if (fade->duration == 0.0f) return;
    fade->level -= dt / fade->duration;
    if (fade->level < 0.0f) fade->level = 0.0f;
    SetVolume(fade->level * mfFadeVolume);
    if (fade->level <= 0.0f) {
        fade->duration = 0.0f;
        Abort();
    }
}

// ---- MovieWII --------------------------------------------------------------------------------

MovieWII::MovieWII(const char* name, float width, float height, float x, float y, float z, int soundTrack,
                   Heap* heap, int wideScreenVersion) {
    sbMoviePlaying = 1;
    mpHeap = heap;
    HeapScope scope(heap);
    // the sound kit's system as it is now: the sound manager may come after the first movie
    BinkSetSoundSystem(BinkOpenSoundKit, SoundSystem());
    mSoundTrack = s8(soundTrack);
    const u32 tracks[2] = {0, u32(soundTrack + 1)};
    BinkSetSoundTrack(2, tracks);
    std::snprintf(maPath, sizeof maPath, "%s%s", name ? name : "",
                  Bravado_isWideScreen && wideScreenVersion ? "_w.bik" : "Wii.bik");
    if (heap) {
        DVDFileInfo probe{};
        u32 length = 0;
        if (DVDOpen(maPath, &probe)) {
            length = probe.length;
            DVDClose(&probe);
        }
        if (length > 0 && length < kMemoryLimit) {
            mpImage = static_cast<u8*>(_Mem_AllocAlign((length + 31) & ~31u, ALIGN_32));
            void* at = std::malloc(sizeof(MemoryRead));
            mpRead = at ? new (at) MemoryRead() : nullptr;
            if (mpImage && mpRead && DVDOpen(maPath, &mpRead->file)) {
                mpRead->open = true;
                mpRead->file.cb.userData = mpRead;
                mFileSize = length;
                mbFromMemory = 1;
                if (!DVDReadAsyncPrio(&mpRead->file, mpImage, s32((length + 31) & ~31u), 0, MemoryReadDone, 1))
                    mpRead->state.store(-1);
            } else {
                // no room for the image: played from the disc instead
                if (mpImage) Mem_Free(mpImage);
                mpImage = nullptr;
            }
        }
    }
    if (!mbFromMemory) {
        mpBink = BinkOpen(maPath, kOpenFlags);
        // the host codec reads the file in before it can describe its frames: opened by the first
        // Update after it is in, even when the read has already ended, so a damaged file fails at the
        // same point however fast the disc is
        if (mpBink) {
            mbWaitForFile = 1;
        } else {
            // a missing movie is left out, as a damaged one: the game goes on without it
            OSReport("movie: %s: %s; it is skipped\n", maPath, BinkGetError());
            mbReady = 1;
            mbOpenPending = 1;
            PreLoaded();
            mbOpenPending = 0;
            mbOpened = 1;
        }
    }
    mfX = x, mfY = y, mfZ = z;
    mnWidth = int(width);
    mnHeight = int(height);
    InitFade(&mFade);
}

MovieWII::~MovieWII() {
    sbMoviePlaying = 0;
    {
        HeapScope scope(mpHeap);
        if (mpBink) BinkClose(mpBink);
        mpBink = nullptr;
        if (mbTexturesMade) Free_Bink_textures(&mTextures);
        if (mpRead) {
            if (mpRead->open) DVDClose(&mpRead->file); // a read under way is cancelled first
            mpRead->~MemoryRead();
            std::free(mpRead);
        }
        if (mpImage) Mem_Free(mpImage);
    }
    wiigl_HomeMenu_Reset();
}

void MovieWII::BinkLoaded(bool ok) {
    if (mpRead && mpRead->open) {
        DVDClose(&mpRead->file);
        mpRead->open = false;
    }
    if (!ok) {
        OSReport("movie: %s: the file cannot be read\n", maPath);
        if (mpImage) Mem_Free(mpImage);
        mpImage = nullptr;
    }
    mbReady = 1;
    mbOpenPending = 1;
}

void MovieWII::PreLoaded() {
    HeapScope scope(mpHeap);
    if (mbFromMemory && mpImage) {
        mpBink = BinkOpenMemory(mpImage, mFileSize, maPath, kMemoryOpenFlags);
        // the codec takes the image at once: the trace says whether it took it as a movie
        const bool taken = mpBink && BinkHost_Loading(mpBink) >= 0;
        OSHost_Trace("movie: %s: %s\n", maPath, taken ? "opened from memory" : "refused (read from memory)");
    }
    if (mpBink && BinkHost_Loading(mpBink) < 0) { // damaged: reported by the codec, skipped
        BinkClose(mpBink);
        mpBink = nullptr;
        mbFailed = 1;
        return;
    }
    if (mpBink) {
        BinkGetFrameBuffersInfo(mpBink, &mTextures.frameBuffers);
        if (Create_Bink_textures(&mTextures)) {
            mbTexturesMade = true;
            BinkRegisterFrameBuffers(mpBink, &mTextures.frameBuffers);
            mbHasAlpha = mTextures.frameBuffers.Frames[0].APlane.Buffer != nullptr;
        } else {
            OSReport("movie: %s: no room for its frames; it is not shown\n", maPath);
        }
        if (BinkDoFrame(mpBink) == 0) Bink_FrameDecoded(&mTextures);
        mbFirstDrawDone = 0;
        GXInvalidateTexAll();
        CloseProbe(&sMyFile);
        InitFade(&mFade);
    } else {
        // a movie the disc does not hold was named as it was asked for; one that cannot be read is reported
        if (!std::strstr(BinkGetError(), "no such file"))
            OSReport("movie: %s: %s\n", maPath, BinkGetError()[0] ? BinkGetError() : "cannot be opened");
        ReportDrive(RunProbe(&sMyFile));
        mbFailed = 1;
    }
}

void MovieWII::Update(const Input* input, float dt, int allowCancel) {
    if (mpRead && mpRead->open && mpRead->state.load() != 0) BinkLoaded(mpRead->state.load() > 0);
    if (mbWaitForFile && BinkHost_Loading(mpBink) <= 0) {
        mbWaitForFile = 0;
        mbReady = 1;
        mbOpenPending = 1;
    }
    if (!mbReady) return;
    if (mbOpenPending) {
        PreLoaded();
        mbOpenPending = 0;
        mbOpened = 1;
        return;
    }
    mfFrameTime = dt;
    HandleFade(&mFade, dt);
    mfElapsed += dt;
    if (mbVolumePending) SetVolume(mfVolume);
    if (allowCancel && mfElapsed >= kCancelAfter && doCancel(input)) {
        mbStop = 1;
        FadeOut(1.0f);
    }
}

void MovieWII::SetVolume(float v) {
    if (mFade.duration == 0.0f) mfLastVolume = v;
    // kept while the file is still being read: the tracks are not known before
    if (HandleReady()) {
        BinkSetVolume(mpBink, 0, s32(v * 32768.0f));
        BinkSetVolume(mpBink, u32(mSoundTrack + 1), s32(v * 32768.0f));
        mbVolumePending = 0;
    } else {
        mbVolumePending = 1;
    }
    mfVolume = v;
}

void MovieWII::Pause(int pause) {
    if (pause) {
        ++mPauseCount;
        BinkPause(mpBink, pause);
        if (mPauseCount == 1) mfVolumeBeforePause = mfVolume;
        SetVolume(0.0f);
        mbResumeVolumePending = 1;
    } else {
        --mPauseCount;
        if (mPauseCount == 0 && mpBink) BinkPause(mpBink, 0);
        if (mPauseCount < 0) mPauseCount = 0;
    }
}

void MovieWII::Stop() {
    mbStop = 1;
    mbLooping = 0;
    FadeOut(1.0f);
}

int MovieWII::isDone() {
    const int done = mbStop ? 2 : 1;
    if (mbFailed) return done;
    if (mbLooping || mbWaitForFile || mbReopening) return 0;
    if (mpBink && mpBink->FrameNum == mpBink->Frames) return done;
    if (mbAborted) return done;
    return 0;
}

void MovieWII::Render() {
    if (mbFailed || !mbReady || !mbOpened) return;
    if (mPauseCount == 0 && mbResumeVolumePending && RunProbe(&sMyTentativeFile) == 0) {
        mbResumeVolumePending = 0;
        SetVolume(mfVolumeBeforePause);
    }
    if (mbFirstDrawDone == 0) {
        mbFirstDrawDone = 1;
        return;
    }
    HeapScope scope(mpHeap);
    if (mbReopening) FinishReopen();
    s32 w = 0;
    if (mpBink) {
        w = mbReopening ? 1 : BinkWait(mpBink); // the last frame stays up while the file is read in
        if (mPauseCount == 0 && w == 0 && mfFrameTime > 0) {
            if (BinkDoFrame(mpBink) == 0) Bink_FrameDecoded(&mTextures);
            while (BinkShouldSkip(mpBink)) {
                BinkNextFrame(mpBink);
                if (BinkDoFrame(mpBink) == 0) Bink_FrameDecoded(&mTextures);
            }
        }
        GXInvalidateTexAll();
        if (mbHasAlpha && mfZ != 0)
            GL_PushOrtho(0, 0, ORTHO_W, ORTHO_H, -1000, 1000);
        else if (mbHasAlpha || mfX != 0 || mfY != 0)
            GL_PushOrtho(); // a rectangle of the screen, in screen units
        else
            GL_PushOrtho(mfX, mfY, float(mnWidth), float(mnHeight), -1000, 1000); // the picture fills the screen
        const bool depth = glIsEnabled(GL_DEPTH_TEST), cull = glIsEnabled(GL_CULL_FACE);
        if (mbHasAlpha && mfZ != 0) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        // the projection and model view pushed here reach the graphics processor before the picture
        glState_Commit();
        _glMatrix_UpdateProjection();
        _glMatrix_UpdateModelViewMtx();
        _glMatrix_UpdateModelViewInv();
        mFlags |= 1;
        if (mbTexturesMade)
            Draw_Bink_textures(&mTextures, u32(mnWidth), u32(mnHeight), 1, mbHasAlpha, mfX, mfY, mfZ, 1.0f, 1.0f,
                               1.0f);
        if (depth) glEnable(GL_DEPTH_TEST);
        else glDisable(GL_DEPTH_TEST);
        if (cull) glEnable(GL_CULL_FACE);
        GL_PopOrtho();
    }
    if (mPauseCount == 0 && w == 0 && mfFrameTime > 0) {
        if (mpBink && mpBink->ReadError) {
            const s32 status = RunProbe(&sMyFile);
            ReportDrive(status);
            if (status != 0) {
                mResumeFrame = mpBink->FrameNum;
                BinkClose(mpBink);
                mpBink = nullptr;
            }
        } else if (mpBink) {
            BinkNextFrame(mpBink);
        } else {
            const s32 status = RunProbe(&sMyFile);
            ReportDrive(status);
            if (status == 0) {
                const u32 tracks[2] = {0, u32(mSoundTrack + 1)};
                BinkSetSoundTrack(2, tracks);
                mpBink = mbFromMemory && mpImage ? BinkOpenMemory(mpImage, mFileSize, maPath, kMemoryOpenFlags)
                                                 : BinkOpen(maPath, kOpenFlags);
                if (mpBink) {
                    CloseProbe(&sMyFile);
                    // the codec reads the file in again before it knows its frames and tracks
                    mbReopening = 1;
                    FinishReopen();
                }
            }
        }
    }
}

// Once the reopened file is in: the frame buffers, the frame the disc error stopped at, the sound's
// volume and pause. A file that cannot be read is closed again; the next frame probes the drive.
void MovieWII::FinishReopen() {
    const s32 loading = BinkHost_Loading(mpBink);
    if (loading > 0) return;
    mbReopening = 0;
    if (loading < 0) {
        BinkClose(mpBink);
        mpBink = nullptr;
        return;
    }
    if (mbTexturesMade) BinkRegisterFrameBuffers(mpBink, &mTextures.frameBuffers);
    BinkGoto(mpBink, mResumeFrame, 1);
    if (mPauseCount > 0) BinkPause(mpBink, 1);
    if (BinkDoFrame(mpBink) == 0) Bink_FrameDecoded(&mTextures);
    SetVolume(mfVolume);
}

// ---- creation --------------------------------------------------------------------------------

CMovie* Movie_New(const char* name, unsigned width, unsigned height, float x, float y, int soundTrack,
                  int wideScreenVersion) {
    HostCallLog_Add("Movie_New(%s)", name ? name : "");
    return new MovieWII(name, float(width), float(height), x, y, 0.0f, soundTrack, nullptr, wideScreenVersion);
}

CMovie* Movie_New(const char* name, float width, float height, float x, float y, float z, int soundTrack,
                  Heap* heap) {
    HostCallLog_Add("Movie_New(%s)", name ? name : "");
    return new MovieWII(name, width, height, x, y, z, soundTrack, heap, 0);
}

s32 Movie_ProbeDrive() {
    return RunProbe(&sMyFile);
}
