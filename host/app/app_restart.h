// The console's reset (the HOME menu's Reset, the reset button): the program starts again as it was
// started, in the same process, with the same command line and save memory. A run with --frames or an
// input script goes on counting frames from where it was, so its script, screenshots and end keep their
// frames. The reset is told on stderr ("zorix: reset: ..."), so a script tells it from a quit.
#pragma once

// Keeps the command line for the start again.
void App_KeepCommandLine(int argc, char** argv);
// The frame the run was at when a reset started this program again (0 for a first start).
int App_FramesBeforeReset();
// Starts the program again. Returns only when that cannot be done (said on stderr).
void App_StartAgain(int frame);
