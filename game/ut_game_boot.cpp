// The boot states: the wrist strap and Nunchuk warning pages, start-up, language, the boot logo and
// the logo movies, ending in the title.
#include "core/boot_wii.h"
#include "core/files/database.h"
#include "core/heap.h"
#include "core/script/desc_mgr.h"
#include "core/singleton.h"
#include "core/stream/stream_mgr.h"
#include "render/tex_rom_str.h"
#include "game/ut_game.h"
#include "host/sc/sc.h"
#include "platform/game_state.h"
#include "platform/hbm_mgr.h"
#include "platform/movie.h"
#include "platform/save_game.h"
#include "core/input/input.h"
#include "sound/sound_mgr.h"
#include "ui/overlay.h"
#include "ui/subtitle_mgr.h"

namespace {
// Drives the boot as a chain of states that hand over with SwitchState(next, 0). Within a state,
// mStateParam is the step: a call runs one step, and a step that waits for a texture, a fade, a
// stream or a timer breaks and is tried again on the next call. Members carry the work between
// steps, such as the page textures, the timers and mpMovie, while the logo sits in an Overlay
// title slot. Because the step lives in mStateParam, an interruption that saves state and
// parameter can come back to the same step.
constexpr u32 kHomeButton = 0x00000400;

Cinder::Sound::SoundMgr* Sound() {
    return Cinder::Singleton<Cinder::Sound::SoundMgr, 12>::Instance();
}

// Null while there is no controller manager, so callers test the result before reading buttons.
const Input* Primary() {
    return ControllerMgr::mpInstance ? ControllerMgr::mpInstance->GetPrimaryInput() : nullptr;
}

bool Loaded(const TexRomStr* t) {
    return t && t->isReady();
}

// Waits on both sources, since the database and the stream manager can each still be busy when the
// other is done.
bool DataReady() {
    return !DB_Pending() && StreamMgr::isReady();
}
} // namespace

// The fade rises from 0. The strap and Nunchuk states wait for it to read exactly 1.0 before they
// free the page textures, so the page is fully covered when it goes.
void UTGame::StartPageFadeOut() {
    Overlay::SetFadeAmount(0, 0, 0, 0);
    Overlay::SetFadeRate(2.0f);
}

void UTGame::UpdateStateStrapWarning(float t) {
    HBMmgr::SetHomeMenuEnable(0);
    // SwitchStateOnControllerLost returns at once while this is 0, so a missing controller cannot
    // interrupt the warning pages.
    mControllerCheck = 0;
    switch (mStateParam) {
    case 0:
        StreamMgr::AddStreamFile(3, "global/gtex_s", 200);
        if (ControllerMgr::mpInstance) ControllerMgr::mpInstance->DisableUnusedChannels();
        mStateParam = 1;
        break;
    case 1: {
        Overlay::SetOn(0);
        mStrapPageTimer = 0;
        mStrapPage = 1;
        if (mpStrapTexture || !StreamMgr::isReady()) break;
        const u32* keys = kStrapPageOther;
        if (SCGetLanguage() == 4) keys = kStrapPageLanguage4;
        if (SCGetLanguage() == 3) keys = kStrapPageLanguage3;
        mpStrapTexture = TexRomStr::Create(keys[0], 0, 0);
        mpStrapTexture2 = TexRomStr::Create(keys[1], 0, 0);
        mStateParam = 2;
        break;
    }
    case 2:
        // Both pages must be ready before the fade-in, because step 4 swaps between them without
        // checking again.
        if (Loaded(mpStrapTexture) && Loaded(mpStrapTexture2) && mStatusScriptLoaded) {
            Overlay::SetFadeAmount(1.0f, 0, 0, 0);
            Overlay::SetFadeRate(-2.0f);
            mStateParam = 3;
        }
        break;
    case 3:
        if (Overlay::GetFadeAmount() != 0.0f) break;
        mStateTimer = 0;
        DB_QFile(10, "global/scripts/sndbnk.ddf", nullptr, nullptr);
        DB_QFile(10, "global/scripts/sounds.ddf", nullptr, nullptr);
        LoadStaticData();
        mStateParam = 4;
        break;
    case 4:
        mStateTimer += t;
        if (mStateTimer >= 5.0f) {
            // Adds the nominal 5 seconds, not the measured time, so the number of page turns does
            // not depend on frame length: totals of 5, 10 and 15 flip the page and restart
            // mStateTimer, while 20 fails the test and starts the fade-out.
            mStrapPageTimer += 5.0f;
            if (mStrapPageTimer < 20.0f) {
                mStateTimer = 0;
                mStrapPage = u8(1 - mStrapPage);
                break;
            }
            StartPageFadeOut();
            mStateParam = 5;
        } else if (mStateTimer > 1.0f) {
            const Input* in = Primary();
            // mStateTimer restarts with each flip, so a newly shown page ignores buttons for its
            // first second. One masked bit rejects the whole press: A together with Home does not
            // skip.
            if (in && in->pressed && !(in->pressed & (kHomeButton | INPUT_BTN_C | INPUT_BTN_Z))) {
                StartPageFadeOut();
                mStateParam = 5;
            }
        }
        break;
    case 5:
        if (Overlay::GetFadeAmount() != 1.0f) break;
        Overlay::SetFadeAmount(0, 0, 0, 0);
        Overlay::SetOn(1);
        // The Nunchuk state leaves its first step only when mpStrapTexture is null, so the strap
        // pages have to be released before it starts.
        ReleaseTitleTextures();
        HBMmgr::SetHomeMenuReady(1, 0x205A258D);
        mStateParam = 6;
        break;
    case 6:
        // The two files queued in step 3 have to be in before the sound manager is initialised.
        if (!DataReady()) break;
        Sound()->Init();
        LoadReverseCrc32Headers();
        DescMgr::Fixup();
        DescMgr::Dump();
        SwitchState(STATE_NUNCHUK_WARNING, 0);
        break;
    default:
        break;
    }
}

void UTGame::UpdateStateNunchukWarning(float t) {
    HBMmgr::SetHomeMenuEnable(0);
    mControllerCheck = 0;
    switch (mStateParam) {
    case 0:
        mStateTimer = 0;
        mStrapPageTimer = 0;
        mStrapPage = 1;
        if (!mpStrapTexture && StreamMgr::isReady()) {
            mpStrapTexture = TexRomStr::Create(kNunchukPage, 0, 0);
            mStateParam = 1;
        }
        break;
    case 1:
        if (Loaded(mpStrapTexture)) {
            Overlay::SetFadeAmount(1.0f, 0, 0, 0);
            Overlay::SetFadeRate(-2.0f);
            mStateParam = 2;
        }
        break;
    case 2:
        if (Overlay::GetFadeAmount() == 0.0f) {
            mStateTimer = 0;
            mStateParam = 3;
        }
        break;
    case 3: {
        mStateTimer += t;
        const Input* in = Primary();
        // Only Home is masked here, so C and Z skip this page although they do not skip the strap
        // pages.
        const bool skip = mStateTimer > 1.0f && in && in->pressed && !(in->pressed & kHomeButton);
        if (mStateTimer >= 5.0f || skip) {
            StartPageFadeOut();
            mStateParam = 4;
        }
        break;
    }
    case 4:
        if (Overlay::GetFadeAmount() == 1.0f) {
            Overlay::SetOn(1);
            Overlay::SetFadeAmount(0, 0, 0, 0);
            Overlay::SetFadeRate(0);
            ReleaseTitleTextures();
            SwitchState(STATE_STARTUP, 0);
        }
        break;
    default:
        break;
    }
}

void UTGame::UpdateStateStartup(float) {
    HBMmgr::SetHomeMenuEnable(0);
    switch (mStateParam) {
    case 0:
        if (mStatusScriptLoaded) mStateParam = 1;
        break;
    case 1:
        LoadGlobalStreamData();
        mStateParam = 3;
        break;
    case 3:
        if (!DataReady()) break;
        Sound()->Init();
        SwitchState(STATE_LANGUAGE, 0);
        break;
    default:
        break;
    }
}

// Passes through three waits in order: overlay not paused, database drained, GameState idle. A
// later step does not look at an earlier condition again.
void UTGame::UpdateStateLanguage(float) {
    HBMmgr::SetHomeMenuEnable(0);
    mControllerCheck = 1;
    switch (mStateParam) {
    case 0:
        if (!Overlay::IsPaused()) mStateParam = 2;
        break;
    case 2:
        if (!DB_Pending()) mStateParam = 3;
        break;
    case 3:
        if (GameState::isIdle()) SwitchState(STATE_BOOT_LOGOS, 0);
        break;
    default:
        break;
    }
}

void UTGame::UpdateStateBootLogos(float t) {
    HBMmgr::SetHomeMenuEnable(0);
    switch (mStateParam) {
    case 0:
        mStateParam = 1;
        break;
    case 1: {
        if (!DataReady()) break;
        TexRomStr* logo = TexRomStr::Create(Bravado_isWideScreen ? kBootLogoWide : kBootLogo, 0, 0);
        Overlay::SetTitleTexture(Overlay::TITLE_TOP, logo);
        // If no texture could be created, the wait for it is left out and the boot goes on without
        // a logo.
        mStateParam = logo ? 2 : 3;
        break;
    }
    case 2: {
        TexRomStr* logo = Overlay::GetTitleTexture(Overlay::TITLE_TOP);
        if (!logo) {
            mStateParam = 3;
        } else if (logo->isReady()) {
            // The display time starts once the logo is ready, and steps 3 and 4 both add to it:
            // after 3 seconds of waiting in step 3, step 4 holds the logo for about 2 more.
            mBootLogoTimer = 0;
            mStateParam = 3;
        }
        break;
    }
    case 3:
        mBootLogoTimer += t;
        if (DataReady()) mStateParam = 4;
        break;
    case 4:
        mBootLogoTimer += t;
        if (mBootLogoTimer > 5.0f) {
            ReleaseTitleTextures();
            DB_Flush(999);
            mStateParam = 5;
        }
        break;
    case 5:
        // The database and streams have to settle after the flush before the save check runs.
        if (DataReady()) mStateParam = 6;
        break;
    case 6:
        SaveGame::BootCheck();
        mStateParam = 7;
        break;
    case 7:
        if (GameState::isIdle()) SwitchState(STATE_MOVIES, 0);
        break;
    default:
        break;
    }
}

void UTGame::UpdateStateMovies(float t) {
    mControllerCheck = 1;
    HBMmgr::SetHomeMenuEnable(1);
    switch (mStateParam) {
    case 0:
        SubtitleMgr::Create();
        mBootMovieIndex = 0;
        mStateParam = 1;
        break;
    case 1: {
        const BootMovie& row = aMovies[mBootMovieIndex];
        mpMovie = Movie_New(row.path, row.width, row.height, 0.0f, 0.0f, 0, 0);
        Overlay::SetMovie(mpMovie);
        // The overlay lets go of a failed movie before it is deleted. With mpMovie null, step 2
        // counts the row as finished and moves on to the next one.
        if (mpMovie && mpMovie->IsFailed()) {
            Overlay::SetMovie(nullptr);
            delete mpMovie;
            mpMovie = nullptr;
        }
        mControllerCheck = 0;
        mStateParam = 2;
        break;
    }
    case 2: {
        bool finished = true;
        if (mpMovie) {
            mpMovie->Update(nullptr, t, aMovies[mBootMovieIndex].skippable);
            // A movie that has ended is kept until streaming is idle too, so it is not deleted
            // while reads are still going on.
            finished = mpMovie->isDone() && StreamMgr::isIdle();
            if (finished) {
                Overlay::SetMovie(nullptr);
                Sound()->ResumeGroup(1);
                delete mpMovie;
                mpMovie = nullptr;
            }
        }
        // The index is raised before the test: rows 0 to 4 play in turn and the raise from 4 to 5
        // leads to step 3, so aMovies needs at least five rows.
        if (finished) mStateParam = ++mBootMovieIndex < 5 ? 1 : 3;
        break;
    }
    case 3:
        SubtitleMgr::Destroy();
        SwitchState(STATE_TITLE_LOAD_TITLE, 0);
        break;
    default:
        break;
    }
}

void UTGame::UpdateStateShowControllerMap(float) {
    HBMmgr::SetHomeMenuEnable(0);
    const Input* in = Primary();
    // Passing 0 makes the previous state begin again at its first step, not where it was left.
    if (mStateParam == 0 && in && (in->pressed & (INPUT_BTN_ONE | INPUT_BTN_B | INPUT_BTN_A)))
        SwitchState(mPrevState, 0);
}
