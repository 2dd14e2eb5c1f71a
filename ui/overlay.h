// Overlay (heads-up display and menu manager). Stand-in until the user interface lands: the fade
// over the screen, plain notices of the system conditions, the display switch, the pause and game-lock queries, the system-condition count,
// the bad-streaming display, the current movie, the three title textures (the boot logo shows in
// the top one) and the loading icon. The call log shows the calls the game flow relies on.
#pragma once

class TexRomStr;
class CMovie;

class Overlay {
  public:
    // What the overlay's message area shows while its message counter is above 0.
    class MessageDisplay {
      public:
        virtual ~MessageDisplay() = default;
        virtual void Update(float) {}
        virtual void RenderMessage(float alpha) = 0;
    };

    // The "interacttext" group of the "overlay" descriptor: the prompt's place, size and textures.
    struct InteractText {
        float x = 0.05f, y = 0.3f, size = 1.0f, width = 0.4f, height = 0.06f;
        TexRomStr* tex = nullptr;
        TexRomStr* poitex = nullptr;
    };

    enum TitleTexture { TITLE_TOP = 0, TITLE_BOTTOM = 1, TITLE_CENTRE = 2 };

    static Overlay* mpOverlay;

    // isGamePaused: the game's query whether it is paused.
    static void Create(bool (*isGamePaused)());
    static void Destroy();
    static void Update(float t);
    // Queues the overlay's render callbacks for the frame (the fade in bin 16).
    static void Render();

    // Fade: amount in [0, 1] (1 covers the screen) moved by the rate per second, stopping at 0 or 1.
    static void SetFadeAmount(float amount, float r, float g, float b);
    static float GetFadeAmount() { return mpOverlay ? mpOverlay->mvFadeAmount : 0.0f; }
    static void SetFadeRate(float rate) {
        if (mpOverlay) mpOverlay->mvFadeRate = rate;
    }
    static float GetFadeRate() { return mpOverlay ? mpOverlay->mvFadeRate : 0.0f; }
    // The display switch: off hides the overlay's own display.
    static void SetOn(int on) {
        if (mpOverlay) mpOverlay->mbOn = on;
    }
    static int IsOn() { return mpOverlay ? mpOverlay->mbOn : 0; }

    // The pause menu is open.
    static bool IsPaused() { return mpOverlay && mpOverlay->mbPaused; }
    // A menu holds the game (mode 4 with a positive lock count).
    static bool IsGameLock() { return mpOverlay && mpOverlay->mnMode == 4 && mpOverlay->mnLockCount > 0; }

    static void SetSystemCondition(int on);
    static int GetSystemConditionCount() { return mpOverlay ? mpOverlay->mnSystemCondition : 0; }
    static void StartBadStreaming();
    static void EndBadStreaming();
    static int IsBadStreaming() { return mpOverlay ? mpOverlay->mbBadStreaming : 0; }
    // The pointer of a controller channel in overlay units (0..ORTHO_W, 0..ORTHO_H); the stand-in's
    // pointer rests in the middle of the screen.
    static void GetCursorPos(float* x, float* y, int channel);
    static void PauseMovie(int pause);
    static void SetMovie(CMovie* movie) {
        if (mpOverlay) mpOverlay->mpMovie = movie;
    }
    static CMovie* GetMovie() { return mpOverlay ? mpOverlay->mpMovie : nullptr; }

    static TexRomStr* GetTitleTexture(int slot);
    static void SetTitleTexture(int slot, TexRomStr* texture);
    // Deletes the three title textures (each when it exists).
    static void ReleaseTitleTextures();
    // Draws the title screen's textures: the top one (the boot logo) over the screen.
    static void RenderTitle(int running);
    // Draws the loading icon, turning with the clock.
    static void RenderLoadingIcon(float clock);

    static void SetMessageDisplay(MessageDisplay* display) {
        if (mpOverlay) mpOverlay->mpMessageDisplay = display;
    }
    static MessageDisplay* GetMessageDisplay() { return mpOverlay ? mpOverlay->mpMessageDisplay : nullptr; }
    // Raises or lowers the message counter, not below 0.
    static void ChangeMessageCount(int delta);
    static int GetMessageCount() { return mpOverlay ? mpOverlay->mnMessageCount : 0; }
    static const InteractText& GetInteractText();
    static float GetInteractTextYOffset() { return mpOverlay ? mpOverlay->mfInteractTextYOffset : 0.0f; }
    static void SetInteractTextYOffset(float y) {
        if (mpOverlay) mpOverlay->mfInteractTextYOffset = y;
    }
    // Pausing is allowed (the pause menu may open).
    static bool IsPausingEnabled() { return mpOverlay && mpOverlay->mbPauseEnabled; }
    // ---- the title world and the missions ----
    // Script key of the title menu (a user screen).
    static constexpr unsigned kTitleMenu = 0x45F6E5B6;
    // A user screen is the script function of the key, called for the player (from 1); the title
    // menu gets the choice made on the title's prompt as well (1 A: a new game, 2: the credits). Stand-in: the
    // overlay counts as paused while it is open; it closes on the second overlay update after it
    // opened, unless its function returned true, which keeps it open until player 1 presses 1 or B.
    // A key the scripts do not define opens nothing.
    static void RunUser(unsigned key, int a, int b, int player, int c);
    static void ExitRunUser(void* unused);
    static unsigned GetUserKey() { return mpOverlay ? mpOverlay->mnUserKey : 0; }
    // The overlay's streamed pieces for the next screen have arrived; its dynamic list is empty.
    static bool IsDynArrayCleared() { return true; }
    static bool IsPreloadFinished() { return true; }
    static void SetHUD(int on, int arg);
    static void FreeFadingTexture() {}
    static bool IsMoviePlaying();
    static bool IsAnimTexPaused() { return false; }
    static bool IsSoundPaused() { return false; }
    static void SetTransition(int on) {
        if (mpOverlay) mpOverlay->mbTransition = on;
    }
    // The continue request of the script function overlay_requestcontinue.
    static int IsContinueRequested() { return mpOverlay ? mpOverlay->mbContinueRequest : 0; }
    static void SetContinueRequest(int on) {
        if (mpOverlay) mpOverlay->mbContinueRequest = on;
    }
    // Pausing allowed (overlay_enablepause), the fade below 1 and not fading.
    static bool CanPause() {
        return mpOverlay && mpOverlay->mbPauseEnabled && mpOverlay->mvFadeAmount < 1.0f && mpOverlay->mvFadeRate == 0.0f;
    }
    static void EnablePause(int on) {
        if (mpOverlay) mpOverlay->mbPauseEnabled = on;
    }
    static void SetCursorEnable(int, int, int) {}
    static void FreeContinuePrompt() {}
    static void ResetSubtitlesToDesc() {}
    static void SetCutsceneRenderBar(float) {}
    // The title texture key of a slot from the overlay's record (the centre one by language); 0 for
    // none.
    static unsigned TitleTextureKey(int slot, unsigned language);

    static void SetPausedForTest(bool paused);
    static void SetGameLockForTest(int mode, int lockCount);

    bool (*mpfIsGamePaused)() = nullptr;
    float mvFadeAmount = 0.0f;
    float mvFadeRate = 0.0f;
    float mvFadeColour[3] = {};
    int mbOn = 1;
    int mbPaused = 0;
    int mnMode = 0;
    int mnLockCount = 0;
    int mnSystemCondition = 0;
    int mbBadStreaming = 0;
    int mbMoviePaused = 0;
    CMovie* mpMovie = nullptr;
    TexRomStr* mapTitle[3] = {};

    // Player block: the input block (state flag 0x2) and the player interacting (1 or 2).
    static constexpr int kStateInputBlock = 0x2;
    static bool IsInputBlocked() { return mpOverlay && (mpOverlay->mnStateFlags & kStateInputBlock) != 0; }
    static void SetInteractingPlayer(int player) {
        if (mpOverlay) mpOverlay->mnInteractingPlayer = player;
    }
    int mnStateFlags = 0;
    int mnInteractingPlayer = 0;
    MessageDisplay* mpMessageDisplay = nullptr;
    int mnMessageCount = 0;
    float mfInteractTextYOffset = 0.0f;
    // the title world and the missions
    unsigned mnUserKey = 0;
    int mnUserUpdates = 0; // overlay updates since the user screen opened
    int mbUserKeep = 0;    // its function asked to stay open
    int mbTransition = 0;
    int mbContinueRequest = 0;
    int mbPauseEnabled = 1;
    int mbHud = 0;
    int mbTitlePrompt = 0; // the title's prompt showed in the last frame
    int mnTitleChoice = 1; // handed to the title menu: 1 a new game, 2 the credits
};
