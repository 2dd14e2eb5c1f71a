// The graphics lists of the user's cache folder (the program cache, the draw list and the texture
// list of host/gx): a folder without one starts with the build's, and a process of its own draws
// what the draw list holds while the game starts, so that neither holds the first frame.
#pragma once
#include <string>

// The lists' folder ($XDG_CACHE_HOME/zorix, else ~/.cache/zorix), made if missing; "" when there is none.
std::string GxLists_Folder();
// Each list the folder lacks starts as a copy of the one the build made for the sample disc (gx-lists
// beside the program, scripts/make-gx-lists).
void GxLists_Seed(const std::string& folder);
// Starts this program again as a process that draws the folder's draw list once, off any picture,
// and leaves: the software renderer's shader cache keeps the code it builds for each combination, so
// that the game's own first draw of it only loads that code. False when nothing is listed or no
// process starts.
bool GxLists_DrawAhead(const std::string& folder);
// Ends that process (the program leaves).
void GxLists_StopDrawingAhead();
// Collects that process's exit once it has ended (by itself or killed) and removes its copy of the
// list; each frame.
void GxLists_ReapDrawingAhead();
// In a process started by GxLists_DrawAhead: draws the lists and answers true (the process then
// leaves with exit code 0); false in any other process.
bool GxLists_RunDrawingAhead();
