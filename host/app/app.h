// The host program's command line and its end-of-frame hook.
#pragma once
#include <string>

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
    std::string config;     // --config FILE
};

// Parses the command line into the options; returns 0 when the program should go on, else the
// exit code (2 for a bad command line, 0 for --help). Messages go to stderr/stdout.
int App_ParseCommandLine(int argc, char** argv, AppOptions* out);
const AppOptions& App_Options();
AppOptions& App_MutableOptions();

// Start-up of the host: settings, signal handling (SIGINT/SIGTERM press the power button).
void App_Init(int argc, char** argv);

// Called once per pass of the system loop; after --frames passes it presses the power button.
void App_EndOfPass();
int App_PassCount();
