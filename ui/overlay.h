// The overlay: the process-wide manager of everything drawn in front of the 3D world. It owns the
// elements of its 11 layers (0 to 7 ordinary, 8 to 10 system), updates them once a frame, queues its
// drawing into the overlay bins 12 to 16 and runs the state machine that decides who drives the
// frame: the heads-up display (1), a script menu (2), a streaming stall (3) or the game lock (4).
//
// Scripts, callbacks and element updates may remove elements, change their layers or destroy the
// overlay while it walks its lists: removals during a walk take the element out of its list at
// once and delete it when the walk is over, and a destroyed overlay is deleted only once the
// outermost of its own calls has returned.
#pragma once
#include <memory>
#include <vector>

#include "core/math_types.h"
#include "core/script/desc_mgr.h"
#include "core/script/vm.h"
#include "host/os/types.h"
#include "ui/overlay_desc.h"

class TexRomStr;
class CMovie;
class OverlayElement;
class ButtonElement;
class PhysicalBaseComponent;
struct Input;

class Overlay : private DescMgr::Holder {
  public:
    // What the overlay's message area shows: the player's interaction text.
    class MessageDisplay {
      public:
        virtual ~MessageDisplay() = default;
        virtual void Update(float) {}
        virtual void RenderMessage(float alpha) = 0;
    };

    // The "interacttext" group of the "overlay" descriptor: the prompt's place, size and textures.
    struct InteractText {
        float x = 0.05f, y = 0.3f, size = 1.0f, width = 0.4f, height = 0.06f;
        u32 tex = 0;    // texture name keys, 0 for none
        u32 poitex = 0;
    };

    enum TitleTexture { TITLE_TOP = 0, TITLE_BOTTOM = 1, TITLE_CENTRE = 2 };
    enum State : int {
        STATE_START = 0,
        STATE_NORMAL = 1,
        STATE_MENU = 2,
        STATE_BAD_STREAMING = 3,
        STATE_GAME_LOCK = 4
    };

    static constexpr int kLayers = 11;
    static constexpr int kOrdinaryLayers = 8;
    static constexpr int kLayerSize = 64;
    static constexpr int kStreamedMax = 256;
    static constexpr int kEffectDescs = 16;
    static constexpr int kButtons = 104;
    static constexpr int kSystemButtons = 2;
    static constexpr int kMenuStack = 8;
    static constexpr int kChannels = 4;
    static constexpr u32 kMovieHeapSize = 0x200000;
    // Cutscene flags.
    static constexpr u8 kCutscenePaused = 2;
    static constexpr u8 kCutsceneNoDarken = 4;

    // The pointer state of one controller channel.
    struct CursorChannel {
        float x = -1, y = -1;   // screen units; (-1, -1) with no input and no player
        int offScreenCount = 0; // frames without a valid pointer, up to 5
        u8 offScreen = 0;       // the off-screen callback was told
        u8 pointerValid = 0;
        u8 enabled2D = 0, enabled3D = 0;
        u8 pointerRequest2D = 0, pointerRequest3D = 0; // pending pointer switch-on
        float visibility = 0;                          // 0..1
        u8 text = 0;                                   // the channel number beside the cursor
        u8 pointerOnFrames = 0; // updates since the pointer was turned on (up to 2); 0 while off
    };
    // How one player's cursor looks.
    struct CursorLook {
        float colour[4][3] = {{1, 1, 1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}; // 2 to 4 unused while 2 is below 0
        u32 texture = 0, inner = 0, clicked = 0;
        void* spring = nullptr; // the pointer spring, held by the physics world (which clears this on freeing it)
    };
    // A scripted move of the cursor (it drives the 3D cursor).
    struct CursorMove {
        int moving = 0, slot = 0;
        float duration = 0, timer = 0, vx = 0, vy = 0;
        VM::VMObject* end = nullptr; // held while kept
    };

    static Overlay* mpOverlay;

    // pauseQuery: answers whether the game is in its pause state (the game lock waits for it).
    static void Create(int (*pauseQuery)());
    static void Destroy();
    static void Update(float dt);
    // Queues the overlay's callbacks into the bins for this frame.
    static void Render();
    // Clears the frame-buffer effects and stops any fade.
    static void Flush();
    // Clears every user bit (the scripts' "enableuserbit"); the title does as it loads.
    static void ClearUserBits() {
        if (mpOverlay) mpOverlay->mnUserBits = 0;
    }

    // Appends the element to its layer and gives its script table; null (nothing added) when the
    // layer is full or out of range.
    static VM::VMObject* AddElement(OverlayElement* element);
    // Takes the element out of its layer (or the list of elements waiting for their streams) and
    // deletes it; nothing when it is in neither.
    static void RemoveElement(OverlayElement* element);
    // True while the overlay holds the element in a layer or a streaming list (not once removed).
    static bool HoldsElement(const OverlayElement* element);
    // Moves the element to the end of another layer (the caller stores the layer in the element).
    // False when the element is gone: a full layer has no room for it, so it was removed.
    static bool ChangeLayer(OverlayElement* element, int layer);
    static void RemoveButtonElement(ButtonElement* button);
    // Streamed elements wait until their data is loaded; AddStreamedElement appends one to the
    // waiting list (false when it is full: the element stays the caller's).
    static bool AddStreamedElement(OverlayElement* element);
    static void UnloadedStreamCB(OverlayElement* element);
    static bool IsPreloadFinished();
    static bool IsDynArrayCleared();

    static bool IsPaused();
    static bool IsAnimTexPaused();
    static bool IsSoundPaused() { return mpOverlay && mpOverlay->mnSoundPaused; }
    // The game lock holds the city's memory (state 4 from its first step on).
    static bool IsGameLock() {
        return mpOverlay && mpOverlay->mnState == STATE_GAME_LOCK && mpOverlay->mnLockStep >= 1;
    }
    static int GetState() { return mpOverlay ? mpOverlay->mnState : STATE_START; }
    static void StartBadStreaming();
    static void EndBadStreaming();
    static int IsBadStreaming() { return mpOverlay && mpOverlay->mnState == STATE_BAD_STREAMING ? 1 : 0; }

    static void SetSystemCondition(int on);
    static int GetSystemConditionCount() { return mpOverlay ? mpOverlay->mnSystemCondition : 0; }
    static bool IsSystemCondition() { return GetSystemConditionCount() > 0; }

    static void SetCutscenePaused(int on);
    static void SetCutsceneRenderFlag(int flags);
    static void SetCutsceneRenderBar(float amount);
    static void EnableDarkenFrame(int enable, int which, char layer, float amount);
    static void SetHUD(int mode, int arg);
    static void ResetSubtitlesToDesc();
    // The stick flags (the stick read as the cross) on or off on every channel's record in use, a player
    // given it or not.
    static void SetStickFlagsOfChannelsInUse(bool on);
    static void SetSubtitlePositioning(float x, float y, float width, int align, int fontSize,
                                       int movieFontSize);
    // The "overlay" descriptor, looked up when not yet known.
    static OverlayDesc* SafeDesc();

    // ---- screen effects and fades ----
    static void SetFadeColor(float r, float g, float b);
    static void SetFadeAmount(float amount, float r, float g, float b);
    static float GetFadeAmount() { return mpOverlay ? mpOverlay->mfFadeAmount : 0.0f; }
    // Whether the fade covers the world whole: a colour at full strength (not the fading textures).
    static bool IsFadedOut() {
        return mpOverlay && mpOverlay->mfFadeAmount >= 1.0f &&
               !(mpOverlay->mapFadingTexture[0] && mpOverlay->mapFadingTexture[1]);
    }
    static void SetFadeRate(float rate) {
        if (mpOverlay) mpOverlay->mfFadeRate = rate;
    }
    static float GetFadeRate() { return mpOverlay ? mpOverlay->mfFadeRate : 0.0f; }
    static void UpdateFading(float dt);
    static void FreeFadingTexture();
    // Requests the two fading textures (A the lower half, B the upper; a key of 0 is the default
    // texture) while none is held; when either is missing both are released and the fade amount is 0.
    static void LoadFadingTexture(u32 keyA, u32 keyB);
    static constexpr u32 kFadingTextureKey = 0x44BDE87A;
    // 3D-effect settings: only the scripts read and write them.
    static int bis3dEffectEnabled;
    static int bIsHalfToningEnabled;
    static float vColorScheme, vCameraDistance, vFrustumSkewValue;
    static void ClearFrameBufferEffects();
    static void SetMotionBlurEffect(float amount);
    static float GetMotionBlurEffect() { return mpOverlay ? mpOverlay->mfMotionBlur : 0.0f; }

    // ---- script menus and the game lock ----
    // Script key of the title menu (a user screen).
    static constexpr unsigned kTitleMenu = 0x45F6E5B6;
    static int RunUser(VM::VMObject* fn, int pause, int sound, int player, int passPlayer);
    static int RunUser(unsigned key, int pause, int sound, int player, int passPlayer);
    static void ExitRunUser(VM::VMObject* fn);
    // Empties the script menu stack ("clearfunctions").
    static void ClearMenuStack();
    static unsigned GetUserKey() { return mpOverlay ? mpOverlay->mnUserKey : 0; }

    // ---- the script class ----
    // Adds a function to the class table (made when missing): short name and global long name.
    static void RegisterDFun(const char* name, const char* longName, int count, VM::NativeFn fn, void* user);
    // Removes every element, then the buttons and the system buttons; the menu stack and the fade
    // stay.
    static void RemoveAllElements();
    // The picture-in-picture rectangle (pixels of the standard screen, origin at the bottom left).
    static void SetPipRect(int x, int y, int w, int h);

    // ---- the message display ----
    static void SetMessageDisplay(MessageDisplay* display) {
        if (mpOverlay) mpOverlay->mpMessageDisplay = display;
    }
    static MessageDisplay* GetMessageDisplay() { return mpOverlay ? mpOverlay->mpMessageDisplay : nullptr; }
    // Raises or lowers the message counter, not below 0; the message shows while it is above 0.
    static void ChangeMessageCount(int delta);
    static int GetMessageCount() { return mpOverlay ? mpOverlay->mnMessageCount : 0; }
    static float GetMessageLevel() { return mpOverlay ? mpOverlay->mfMessageLevel : 0.0f; }
    static InteractText GetInteractText();
    static float GetInteractTextYOffset() { return mpOverlay ? mpOverlay->mfInteractTextYOffset : 0.0f; }
    static void SetInteractTextYOffset(float y) {
        if (mpOverlay) mpOverlay->mfInteractTextYOffset = y;
    }

    // ---- switches of the game flow ----
    // The display switch: off hides the overlay's own elements and messages.
    static void SetOn(int on) {
        if (mpOverlay) mpOverlay->mbEnabled = u8(on ? 1 : 0);
    }
    static int IsOn() { return mpOverlay ? mpOverlay->mbEnabled : 0; }
    static bool IsPausingEnabled() { return mpOverlay && mpOverlay->mbPauseEnabled; }
    static void EnablePause(int on) {
        if (mpOverlay) mpOverlay->mbPauseEnabled = u8(on ? 1 : 0);
    }
    // Pausing allowed (now, or as wasEnabled says it was earlier), the fade below 1 and not fading.
    static bool CanPause(bool wasEnabled = false) {
        return mpOverlay && (mpOverlay->mbPauseEnabled || wasEnabled) && mpOverlay->mfFadeAmount < 1.0f &&
               mpOverlay->mfFadeRate == 0.0f;
    }
    static void SetTransition(int on) {
        if (mpOverlay) mpOverlay->mbTransition = on;
    }
    static int IsContinueRequested() { return mpOverlay ? mpOverlay->mbContinueRequest : 0; }
    static void SetContinueRequest(int on) {
        if (mpOverlay) mpOverlay->mbContinueRequest = u8(on ? 1 : 0);
    }
    // Player block: the input block (state flag 0x2) and the player interacting (1 or 2).
    static constexpr int kStateInputBlock = 0x2;
    static bool IsInputBlocked() { return mpOverlay && (mpOverlay->mnStateFlags & kStateInputBlock) != 0; }
    static void SetInteractingPlayer(int player) {
        if (mpOverlay) mpOverlay->mnInteractingPlayer = player;
    }

    // ---- cursors (ui/overlay_cursor.cpp) ----
    // The pointer of a player's channel in overlay units (0..ORTHO_W, 0..ORTHO_H); players 1 to 4.
    static void GetCursorPos(float* x, float* y, int player);
    // A changed enable waits for the next update to turn the pointer on or off; an unchanged one
    // changes nothing (the text flag included).
    static void SetCursorEnable(int player, int enable, int text);
    // Whether the channel's pointer was on as its controller was read for this frame: one the update
    // turned on is seen from the next frame. True without the overlay.
    static bool IsPointerRead(int channel);
    static bool GetCursorEnable(int player);
    static bool Get3DCursorEnable(int player);
    static bool IsCursorTextEnabled(int player);
    // 0: no cursor textures; otherwise the descriptor's textures and offsets.
    static void SetDefaultCursorTex(int fromDesc);
    // Each player's cursor and clicked textures from the descriptor's pairs (none without one), no
    // inner texture; the offsets stay.
    static void SetCursorTexturesFromDesc(const OverlayDesc* d);
    // The ray from the camera through the player's pointer: the physical component hit (its point
    // into hit), or null.
    static PhysicalBaseComponent* ShootRaycast(float depth, int player, V_t& start, V_t& hit, V_t& dir);
    // The channel of a player number (1 to 4), or -1.
    static int ChannelOfPlayer(int player);
    static void Set3DCursorPos(Overlay* o, float dt);
    static void UpdateCursorMove(float dt);

    // ---- movies ----
    static void PauseMovie(int pause);
    // The game flow's full-screen movie, while it plays.
    static void SetMovie(CMovie* movie) {
        if (mpOverlay) mpOverlay->mpGameMovie = movie;
    }
    static CMovie* GetMovie() { return mpOverlay ? mpOverlay->mpGameMovie : nullptr; }
    static bool IsMoviePlaying();
    // Starts the script movie of the stored name and rectangle (a running one is destroyed first).
    static void PlayMovie();
    // The movie step of the update: steps the movie, removes it once done and calls its end function.
    static void UpdateMovie(float dt);
    // During a system condition (or the frame it changed): a movie that could not open is started again.
    static void RestartFailedMovie();
    static void DestroyMovie();
    // The movie removed as at its end: its subtitles stopped and the sounds it paused resumed.
    static void RemoveMovie();
    // The script movie ended with the world that started it (a mission or the title torn down): removed
    // without its end function, its subtitles stopped and the sounds it paused resumed.
    static void EndScriptMovie();
    static void DPlayMovie(int nargs, int result);
    static void DStopMovie(int nargs, int result);
    static void DIsMoviePlaying(int nargs, int result);

    // ---- title screens, prompts and the loading icon ----
    static TexRomStr* GetTitleTexture(int slot);
    static void SetTitleTexture(int slot, TexRomStr* texture);
    // Deletes the three title textures (each when it exists).
    static void ReleaseTitleTextures();
    // Queues the title screen: its background when its textures are ready, and its centre with the
    // press-to-continue prompt while prompt is not 0.
    static void RenderTitle(int prompt);
    // Draws the loading icon, turning with the clock; the left edge of its square on the 2D screen
    // (a line of text beside it ends short of that).
    static void RenderLoadingIcon(float clock);
    static float LoadingIconLeft();
    // Draws a dark band across the 2D screen from y0 to y1 (y up), for lines of text over the world.
    static void DrawTextBand(float y0, float y1);
    static void FreeContinuePrompt();
    // The title's press-to-continue prompt: its texture (streamed on the first call); its text goes
    // with the text manager's queue.
    static void RenderPressToContinue();
    static void QueuePressToContinueText();
    // Draws a textured rectangle x..x + w, y..y + h, the texture turned by the angle about its centre.
    static void RenderPiece(float x, float y, float w, float h, float angle);
    // Streams the HOME-menu ban icon's texture: 1 once it is ready.
    static int LoadHBMBanIcon(int key);
    static void FreeHBMBanIcon();
    // The ban icon's alpha, set by the HOME menu as the icon fades; above 0 it is drawn.
    static void SetHBMBanIconAlpha(float alpha);
    // The continue prompt's texture entry and the ban icon's.
    TexRomStr* mpContinuePrompt = nullptr;
    TexRomStr* mpHbmBanIcon = nullptr;
    u32 mnHbmBanKey = 0;
    float mfHbmBanAlpha = 1;
    unsigned mnContinueRequest = 0;
    // The title texture key of a slot from the overlay's record (the centre one by language); 0 for
    // none.
    static unsigned TitleTextureKey(int slot, unsigned language);

    // Destroyed while one of its own calls runs: deleted when that call returns.
    bool IsGoing() const { return mbDestroyed != 0; }

    static void SetPausedForTest(bool paused);
    // State 4 enters the game lock at the step; another state leaves it for the normal state.
    static void SetGameLockForTest(int state, int step);

    // ---- fields ----
    // effect descriptors
    int mnEffectDescs = 0;
    EffectDesc* mapEffectDescs[kEffectDescs] = {};
    // the message display
    int mnMessageCount = 0; // shown while above 0
    MessageDisplay* mpMessageDisplay = nullptr;
    float mfMessageRate = 0, mfMessageLevel = 0;
    // the game lock
    int mnLockStep = 0;
    int mnLockSize = 0;
    u32 mnLockFlag = 0;
    int mnLockValue = 0;
    void* mpLockHeap = nullptr;
    int (*mpfPauseQuery)() = nullptr;
    int mnLockRetries = 0;
    VM::VMObject* mpLockEnter = nullptr;
    VM::VMObject* mpLockExit = nullptr;
    // byte flags
    u8 mbContinueRequest = 0;
    u8 mbPauseEnabled = 1;
    u8 mbMenuPausesGame = 0;
    u8 mbHudVisible = 1;
    u8 mnHudMode = 0;
    u8 mnCutsceneFlags = 0;
    int mnSoundPaused = 0;
    int mnRunUserActive = 0;
    float mfCutsceneBar = 0;
    // darken frames: 0 the ordinary layers, 1 the system layers
    float mafDarkenAmount[2] = {0.5f, 0.5f};
    s8 manDarkenLayer[2] = {-1, -1};
    VM::VMObject* mpTextureReadyCB = nullptr;
    OverlayDesc* mpDesc = nullptr;
    // Copies of the records above whose file went while the overlay read them (a boot file a script
    // loaded and unloaded): the overlay goes on with them, the effects with their strengths.
    std::unique_ptr<OverlayDesc> mpKeptDesc;
    std::unique_ptr<EffectDesc[]> mpKeptEffects;
    void DescsGoing() override;
    u8 mbEnabled = 1;
    u8 mbTitleBackground = 1, mbTitleCentre = 1;
    int mnState = STATE_START;
    int mnPrevState = STATE_START;
    int mnPendingState = -1;
    int mnSystemCondition = 0;
    int mbConditionChanged = 0;
    // the fade
    TexRomStr* mapFadingTexture[2] = {};
    float mfFadeRed = 0, mfFadeBlue = 0, mfFadeGreen = 0; // stored in this order
    float mfFadeAmount = 0, mfFadeRate = 0, mfFadeHold = 0;
    int mbFading = 0;
    VM::VMObject* mpFadeOutCB = nullptr;
    VM::VMObject* mpFadeInCB = nullptr;
    // subtitle placement (screen units)
    float mfSubtitleY = 0, mfSubtitleX = 0, mfSubtitleWidth = 0;
    u32 mnSubtitleFontSize = 0, mnSubtitleMovieFontSize = 0;
    int mnSubtitleAlign = 1;
    float mfInteractTextYOffset = 0;
    u8 mbLoadingIcon = 0, mbStartMissionPrompt = 0;
    float mfIconTimer = 0;
    int mnCurrentPlayerInput = 1;
    // streamed elements
    OverlayElement* mapWaiting[kStreamedMax] = {};
    OverlayElement* mapReady[kStreamedMax] = {};
    s16 mnWaiting = 0, mnReady = 0;
    // layers
    OverlayElement* maLayers[kLayers][kLayerSize] = {};
    s16 manLayerCount[kLayers] = {};
    // the script menu stack
    VM::VMObject* mapMenuStack[kMenuStack] = {};
    int mnMenuStack = 0;
    // buttons
    ButtonElement* mapButtons[kButtons] = {};
    int mnButtons = 0;
    ButtonElement* mapSystemButtons[kSystemButtons] = {};
    int mnSystemButtons = 0;
    u8 mbSaveState = 0;
    CursorChannel maCursor[kChannels];
    float mfCursorSize = -1; // copied from the descriptor once
    CursorLook maCursorLook[kChannels];
    float mfCursorOffsetX = 0, mfCursorOffsetY = 0;
    CursorMove mCursorMove;
    VM::VMObject* mpCursorOffScreenCB = nullptr;
    u32 mnUserBits = 0;
    float mfMotionBlur = 0;
    CMovie* mpMoviePlayer = nullptr; // a movie of the overlay's own ("playmovie")
    VM::VMObject* mpMovieEndCB = nullptr; // called once it has ended (held locked)
    int mnMovieSubtitle = 0;
    u8 mbMovieSkippable = 0;
    u8 mbMovieSeen = 0; // its name is in the game persistence already
    u8 mbMoviePausedSounds = 0; // a full-screen or menu movie paused the game's sounds (once)
    u8 mbHudMovie = 0;
    char maMovieName[256] = {}; // kept for a restart
    float mfMovieW = 0, mfMovieH = 0, mfMovieX = 0, mfMovieY = 0, mfMovieZ = 0;
    float mfMovieLayer = 0;
    int mnMovieAnchor = 0;
    int mbMovieLooping = 0;
    void* mpMovieHeap = nullptr;
    float mfHbmBanTimer = 0;

    // the game flow's movie and screens
    CMovie* mpGameMovie = nullptr;
    int mbMoviePaused = 0;
    TexRomStr* mapTitle[3] = {};
    int mnStateFlags = 0;
    int mnInteractingPlayer = 0;
    unsigned mnUserKey = 0;
    // the channel of the player whose menu opened, and the place of its input record's press history then:
    // a menu opened before the overlay's update of that frame reads its player's presses from the next frame
    int mnOpenedChannel = -1;
    u32 mnOpenedAt = 0;
    int mbUserKeep = 0;    // its function asked to stay open
    int mbTransition = 0;
    int mbTitlePrompt = 0; // the title's prompt showed in the last frame
    int mnTitleChoice = 1; // handed to the title menu: 1 play (continue a save, else new), 2 the credits, 3 a new game

  private:
    friend class OverlayWalk;
    friend void OverlayScript_Register();
    Overlay();
    ~Overlay();
    static void UpdateNormal(float dt);
    static void UpdateStateMenu(float dt);
    static void UpdateStateGameLock(float dt);
    static void UpdateTitlePrompt();
    static void RampEffects(float dt);
    static void FindDescriptors();
    static void PointerPass(float dt);
    static void ElementPass(float dt);
    // updates layers 0..layers-1, removing elements ready to die; updates may remove elements
    void UpdateLayers(int layers, Input* input, float dt);
    static void ButtonPass(float dt);
    // Before the menu functions see the press: a button clicked gets the pointer first.
    static void ClickPass();
    // Calls fn(button, channel) for each button of the passes, as their callbacks may add or remove buttons.
    template <class Fn> static void EachButton(Fn fn);
    static void RenderNotices();
    // Takes the element out of a list (the last moved into its slot); false when it is not there.
    static bool TakeOut(OverlayElement** list, s16* count, OverlayElement* element);
    // Deletes the element now, or when the running walk is over.
    void Dispose(OverlayElement* element);
    void DisposeDeferred();

    int mnBusy = 0;                        // calls of the overlay's own under way
    u8 mbDestroyed = 0;                    // Destroy came while busy: deleted when the outermost call returns
    std::vector<OverlayElement*> mvDoomed; // removed during a walk, deleted after it
    std::vector<ButtonElement*> mvDoomedButtons;
};

// The script global "overlay" and its class table: made with the overlay, let go with it.
void OverlayScript_Register();
void OverlayScript_Release();
