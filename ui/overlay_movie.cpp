// The overlay's movies: the script movie ("playmovie"), full screen in a script menu or the game
// lock and a rectangle among the heads-up display's elements otherwise, and the game flow's movie
// that pauses with it; and the system-condition notices drawn with them.
#include <cstring>

#include "core/boot_wii.h"
#include "core/crc32.h"
#include "core/endian.h"
#include "core/files/db_strings.h"
#include "core/heap.h"
#include "core/script/script_mgr.h"
#include "core/script/vm.h"
#include "core/stream/block_heap.h"
#include "core/stream/stream_mgr.h"
#include "core/script/script_args.h"
#include "host/os/call_log.h"
#include "host/os/os.h"
#include "platform/game_state.h"
#include "platform/movie.h"
#include "platform/persistence_mgr.h"
#include "core/input/controller_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/element_args.h"
#include "ui/gl_text_mgr.h"
#include "ui/overlay.h"
#include "ui/overlay_callbacks.h"
#include "ui/overlay_element.h"
#include "ui/subtitle_mgr.h"

namespace {
// The text of a key of the language's string file (the empty text when it holds none).
const char* Text(const char* key) {
    const char* text = DB_GetString(Cinder::Crc32(key).Value());
    return text ? text : "";
}
using ElementArgs::Num;
int Flag(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (VM::IsNumber(v)) return v->Number() != 0.0f ? 1 : 0;
    return v->type == VM::TYPE_NIL ? 0 : (v->value ? 1 : 0);
}
// An anchor given by its key (a string or a key) or by its number.
int Anchor(int slot) {
    const VM::VarType* v = VM::GetStack(slot);
    if (VM::IsNumber(v)) return ScriptArg::IntOr(slot, 0);
    if (VM::IsString(v)) {
        char buf[256];
        return OverlayElement::AnchorFromKey(Cinder::Crc32(VM::Var2String(v, buf)).Value());
    }
    return v->type == VM::TYPE_USERDATA ? OverlayElement::AnchorFromKey(v->value) : 0;
}
// A size given as a fraction of the screen, in pixels: false (reported) for one that is negative or
// too large for a size in pixels.
bool Size(int slot, float screen, const char* what, float* out) {
    const float f = Num(slot) * screen;
    if (f >= 0.0f && f < 2147483648.0f) {
        *out = f;
        return true;
    }
    OSReport("overlay: playmovie: the %s %g is no size on the screen; the movie is not played\n", what,
             double(Num(slot)));
    return false;
}
// The subtitle id: 0 (reported) for a number past the range of an id.
int SubtitleId(int slot) {
    const float f = Num(slot);
    if (f > -2147483648.0f && f < 2147483648.0f) return int(f);
    OSReport("overlay: playmovie: the subtitle id %g is past the range of an id; no subtitles\n", double(f));
    return 0;
}
void ForgetEndCB(Overlay* o) {
    if (o->mpMovieEndCB && VM::IsCreated()) VM::UnlockObject(o->mpMovieEndCB);
    o->mpMovieEndCB = nullptr;
}
Cinder::Sound::SoundMgr* Sounds() {
    return Cinder::Sound::SoundMgr_Get();
}
float MovieVolume() {
    const Cinder::Sound::SoundMgr* s = Sounds();
    return s ? s->GetVolume(Cinder::Sound::SoundMgr::GROUP_DIALOG) : 1.0f;
}
// A movie in the overlay's rectangle, from the movie heap.
CMovie* RectangleMovie(const Overlay* o) {
    const int a = o->mnMovieAnchor;
    return Movie_New(o->maMovieName, OverlayElement::GetHDPosW(a, o->mfMovieW), OverlayElement::GetHDPosH(a, o->mfMovieH),
                     OverlayElement::GetHDPosX(a, o->mfMovieX), OverlayElement::GetHDPosY(a, o->mfMovieY), o->mfMovieZ,
                     int(GameState::Language()), static_cast<Heap*>(o->mpMovieHeap));
}
CMovie* FullScreenMovie(const Overlay* o) {
    return Movie_New(o->maMovieName, unsigned(ORTHO_W), unsigned(ORTHO_H), 0.0f, 0.0f, int(GameState::Language()), 0);
}
} // namespace

void Overlay::RenderNotices() {
    const Overlay* o = mpOverlay;
    if (o->mnState == STATE_BAD_STREAMING)
        glTextMgr::print(0.5f * ORTHO_W, 0.1f * ORTHO_H, 1, 1, 1, 1, 1, "%s", Text("txt_loading"));
    else if (o->mnSystemCondition > 0)
        glTextMgr::print(0.5f * ORTHO_W, 0.5f * ORTHO_H, 1, 1, 1, 1, 1, "%s", Text("txt_paused_check"));
    else if (o->mnUserKey && o->mbUserKeep)
        glTextMgr::print(0.5f * ORTHO_W, 0.5f * ORTHO_H, 1, 1, 1, 1, 1, "%s", Text("txt_paused"));
}

void Overlay::PauseMovie(int pause) {
    HostCallLog_Add("Overlay::PauseMovie(%d)", pause);
    if (!mpOverlay) return;
    mpOverlay->mbMoviePaused = pause;
    if (mpOverlay->mpMoviePlayer) mpOverlay->mpMoviePlayer->Pause(pause);
    if (mpOverlay->mpGameMovie) mpOverlay->mpGameMovie->Pause(pause);
}

bool Overlay::IsMoviePlaying() {
    return mpOverlay && mpOverlay->mpMoviePlayer && !mpOverlay->mbHudMovie;
}

void Overlay::DestroyMovie() {
    Overlay* o = mpOverlay;
    if (!o) return;
    CMovie* m = o->mpMoviePlayer;
    o->mpMoviePlayer = nullptr;
    delete m;
}

void Overlay::EndScriptMovie() {
    Overlay* o = mpOverlay;
    if (!o) return;
    ForgetEndCB(o);
    if (o->mpMoviePlayer) RemoveMovie();
}

void Overlay::RemoveMovie() {
    Overlay* o = mpOverlay;
    DestroyMovie();
    o->mbMovieSkippable = 0;
    SubtitleMgr::Stop();
    if (o->mbMoviePausedSounds) {
        o->mbMoviePausedSounds = 0;
        if (Cinder::Sound::SoundMgr* s = Sounds()) s->ResumeAllSounds();
    }
}

void Overlay::PlayMovie() {
    Overlay* o = mpOverlay;
    if (!o) return;
    DestroyMovie();
    HostCallLog_Add("Overlay::PlayMovie(%s)", o->maMovieName);
    OSHost_Trace("overlay: movie %s, %s\n", o->maMovieName,
                 o->mnState == STATE_MENU || o->mnState == STATE_GAME_LOCK ? "the menu's" : "in the HUD");
    CMovie* m = nullptr;
    if (o->mnState != STATE_MENU && o->mnState != STATE_GAME_LOCK) {
        // a rectangle of the heads-up display: skippable from its second showing on. The game's
        // record is not restored first: that would throw away what was recorded since its last store.
        const unsigned key = Cinder::Crc32(o->maMovieName).Value();
        PersistenceMgr* p = GameState::GetGamePersistence();
        if (p && p->Load(key)) {
            o->mbMovieSeen = 1;
        } else {
            if (p)
                if (void* entry = p->Save(key, 4)) WriteBE32(entry, 1);
            GameState::StoreGame(0);
            o->mbMovieSeen = 0;
        }
        m = RectangleMovie(o);
        o->mpMoviePlayer = m;
        if (m) {
            m->SetVolume(MovieVolume());
            if (o->mbMovieLooping) m->EnableLooping();
        }
        return;
    }
    // paused once, however often the movie is started again (a retry, a replacement)
    if (!o->mbMoviePausedSounds)
        if (Cinder::Sound::SoundMgr* s = Sounds()) {
            s->PauseAllSounds(1);
            o->mbMoviePausedSounds = 1;
        }
    if (o->mnState == STATE_MENU && (o->mfMovieW < 1.0f || o->mfMovieH < 1.0f)) {
        m = RectangleMovie(o);
    } else {
        // full screen, from the city's block heap in a menu or the game lock's own heap
        Heap* heap = o->mnState == STATE_MENU ? BlockHeap::GetHeapPointer() : static_cast<Heap*>(o->mpLockHeap);
        if (heap) Mem_SetHeap(heap);
        m = FullScreenMovie(o);
        if (heap) Mem_SetHeap(nullptr);
    }
    o->mpMoviePlayer = m;
    if (!m) return;
    if (o->mbMovieLooping) m->EnableLooping();
    m->SetVolume(MovieVolume());
    if (o->mnMovieSubtitle != 0) {
        SubtitleMgr::SetFullWidthAvailable(1);
        SubtitleMgr::Start(o->mnMovieSubtitle);
    }
}

void Overlay::RestartFailedMovie() {
    Overlay* o = mpOverlay;
    if (!o || !o->mpMoviePlayer || !o->mpMoviePlayer->IsFailed()) return;
    DestroyMovie();
    SubtitleMgr::Stop();
    PlayMovie();
}

void Overlay::UpdateMovie(float dt) {
    Overlay* o = mpOverlay;
    if (!o) return;
    CMovie* m = o->mpMoviePlayer;
    if (!m) return;
    const Input* in = ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPlayerInput(0) : nullptr;
    m->Update(in, dt, o->mbMovieSkippable && o->mbMovieSeen ? 1 : 0);
    if (!m->isDone() || !StreamMgr::isIdle()) return;
    // removed, its subtitles and the sounds' pause ended, before its end function runs: the function may
    // start the next movie
    RemoveMovie();
    VM::VMObject* end = o->mpMovieEndCB;
    o->mpMovieEndCB = nullptr;
    if (end) {
        DScriptMgr::Call(end, 0, -1);
        if (VM::IsCreated()) VM::UnlockObject(end);
    }
}

void Overlay::DPlayMovie(int nargs, int result) {
    Overlay* o = mpOverlay;
    const int a = nargs > 0 && VM::IsTable(0) ? 1 : 0;
    const int n = nargs - a + 1; // the count with the overlay
    if (o) {
        ForgetEndCB(o);
        if (nargs > a + 1 && VM::IsFunction(a + 1)) {
            o->mpMovieEndCB = VM::GetStack(a + 1)->Object();
            if (o->mpMovieEndCB) VM::LockObject(o->mpMovieEndCB);
        }
        o->mnMovieSubtitle = nargs > a + 2 && VM::IsNumber(a + 2) ? SubtitleId(a + 2) : 0;
        o->mbMovieSkippable = 1;
        o->mbMovieLooping = 0;
        o->mbHudMovie = 0;
        if (n >= 11 && n <= 14) {
            // the movie's picture is made in whole pixels: a size that cannot be one plays nothing
            float w = 0, h = 0;
            if (!Size(a + 6, ORTHO_W, "width", &w) || !Size(a + 7, ORTHO_H, "height", &h))
                return VM::ReturnNil(result);
            o->mfMovieX = Num(a + 3) * ORTHO_W;
            o->mfMovieY = Num(a + 4) * ORTHO_H;
            o->mfMovieZ = Num(a + 5);
            o->mfMovieW = w;
            o->mfMovieH = h;
            o->mfMovieLayer = Num(a + 8);
            o->mnMovieAnchor = Anchor(a + 9);
            if (n >= 12) o->mbMovieSkippable = u8(Flag(a + 10));
            if (n >= 13) o->mbMovieLooping = Flag(a + 11);
            if (n >= 14) o->mbHudMovie = u8(Flag(a + 12));
        }
        if (n == 4 || n == 5 || (n >= 11 && n <= 14)) {
            char buf[256];
            const char* name = VM::IsString(a) ? VM::Var2String(VM::GetStack(a), buf) : nullptr;
            // a name longer than the buffer is refused rather than cut
            if (name && std::strlen(name) < sizeof o->maMovieName) {
                std::strcpy(o->maMovieName, name);
                PlayMovie();
            } else {
                OSReport("overlay: playmovie: no movie name or a name of more than %zu characters\n",
                         sizeof o->maMovieName - 1);
            }
        }
    }
    VM::ReturnNil(result);
}

void Overlay::DStopMovie(int, int) {
    if (Overlay* o = mpOverlay; o && o->mpMoviePlayer) {
        o->mpMoviePlayer->Stop();
        o->mpMoviePlayer->Abort();
    }
}

void Overlay::DIsMoviePlaying(int, int result) {
    VM::ReturnBool(result, mpOverlay && mpOverlay->mpMoviePlayer ? 1 : 0);
}

void Overlay_MovieCB(void* overlay) {
    auto* o = static_cast<Overlay*>(overlay);
    if (o && o->mpMoviePlayer) o->mpMoviePlayer->Render();
}
