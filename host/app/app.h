// The host program's command line and its end-of-frame hook.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct AppOptions {
    std::string disc;       // --disc DIR
    bool headless = false;  // --headless
    int frames = -1;        // --frames N: leave after N frames (-1: run until closed)
    float fps = 0;          // --fps N: fixed frame rate (0: measured)
    std::string screenshot; // --screenshot FILE
    std::string input;      // --input FILE
    std::string nand;       // --nand DIR
    std::string lang;       // --lang NAME
    bool wide = false;      // --wide
    bool fullscreen = false; // --fullscreen
    int scale = 0;          // --scale N: the picture at N times the console's size (0: not given)
    std::string config;     // --config FILE
    std::string start;      // --start NAME: the top-level object to run instead of "Game Unittest"
    int stallFrom = -1;     // --disc-stall FRAME:COUNT: disc reads stall from this pass ...
    int stallFrames = 0;    // ... for this many passes
    int discSlowMs = 0;     // --disc-slow MS: each disc read takes this much longer
    bool uncapped = false;   // --uncapped: no retrace pacing
    bool frameStats = false; // --frame-stats: frame-time figures when leaving
    bool verbose = false;    // --verbose: host tracing
    bool verboseFrames = false; // --verbose-frames: and the tracing that can come every frame
    std::string audioOut;    // --audio-out FILE: the sound mix, rendered in step with the frames, as WAV
    int drawLast = -1;       // --draw-last N: headless with --frames, only the last N frames are drawn
    std::vector<std::pair<int, std::string>> nandCopies; // --nand-copy FRAME:DIR, each given
    std::vector<std::pair<int, std::string>> shotsAt;    // --screenshot-at FRAME:FILE, each given
    std::string debugSocket;   // --debug-socket PATH: the debugging client listens there
    int leaveAfterDamage = -1; // --leave-after-damage N: with --frames, leave N frames after a damaged disc file
};

// Parses the command line into the options; returns 0 when the program should go on, else the
// exit code (2 for a bad command line, 0 for --help). Messages go to stderr/stdout.
int App_ParseCommandLine(int argc, char** argv, AppOptions* out);
const AppOptions& App_Options();
AppOptions& App_MutableOptions();

// Start-up of the host: settings, the disc folder, signal handling (SIGINT/SIGTERM press the power
// button), the window or headless surface with the video mode and graphics device configured.
// startExists tells whether a --start name matches a top-level object (else lists them in known);
// a bad setting stops the program with a message and exit code 2.
// discCheck tells whether the mounted disc folder holds a game (else what it lacks, in why): a folder of
// another kind stops the program before the start, with exit code 2.
typedef bool (*AppStartCheck)(const char* name, std::string* known);
typedef bool (*AppDiscCheck)(std::string* why);
void App_Init(int argc, char** argv, AppStartCheck startExists = nullptr, AppDiscCheck discCheck = nullptr);

// The game's answer whether it stands at its disc error page (a disc file damaged or missing): a run
// ended by --frames there leaves with exit code 6 (App_LeavingCode), so that a script tells a
// damaged disc from a good run.
typedef bool (*AppDiscErrorPageCheck)();
void App_SetDiscErrorPageCheck(AppDiscErrorPageCheck check);
constexpr int kAppExitDiscErrorPage = 6;
int App_LeavingCode(int code);

// Checks that the option (--screenshot, --screenshot-at, --audio-out) names a file that can be written (no folder,
// an existing folder).
bool App_CheckOutputPath(const std::string& path, std::string* error, const char* option = "--screenshot");
// Writes the kept picture to --screenshot (what is shown now), or the last picture the passes showed to
// the path given; false (with the message given) when it cannot.
bool App_WriteScreenshot(std::string* error);
bool App_WriteShownPicture(const std::string& path, std::string* error);

// Opens the surface and configures VI and GX for the video mode of the settings; with
// --screenshot, the last presented frame is written when the program leaves.
bool App_StartVideo(std::string* error);

// Picks the sound output: the audio device for a window run, the loopback mix for a headless one
// or with --audio-out (whose file is opened here; one that cannot be written stops the program). A run
// continued after a reset adds to the recording of the run before it.
void App_StartSound(bool continued);
// Renders the loopback mix for the pass's frame time (1/--fps, else the time since the last pass).
void App_RenderSound();

// Called once per pass of the system loop: handles window events, shows a cleared frame while
// the game shows none of its own, stalls and frees the disc for --disc-stall, copies the save memory
// for --nand-copy, and after --frames passes presses the power button.
void App_EndOfPass();
// Called in a pass once the frame's update is done and its draw submission begins (--frame-stats
// tells them apart).
void App_UpdateDone();
// Called round the render manager's drawing (inside the update) and at the swap's start.
void App_DrawBegin();
void App_DrawEnd();
void App_SwapBegin();
// The pass shows a loading screen (for --frame-stats).
void App_LoadingShown();
int App_PassCount();
// A --screenshot-at picture could not be written (the run then ends with exit code 1).
bool App_ScreenshotAtFailed();
void App_ShowClearedFrameIfIdle();
// Between two frames, on the main thread: the picture is drawn again at the whole multiple of the
// console's size that fits the window (or the full screen) as it is now, unless a scale was given
// (--scale, the settings' scale); a switch of full screen by the player is kept in the settings file
// for the next start.
void App_FollowWindow();

// For a game whose boot code returns: shows cleared frames, pass after pass, until the power
// button is pressed (window closed, --frames, a signal), then shuts down.
void App_RunIdle();
