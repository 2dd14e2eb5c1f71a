// The engine a benchmark builds around what it measures: headless drawing with the scripts, and the
// disc, streaming and database over a temporary folder of files. Each Open has its Close; a benchmark
// tears down what it set up, so benchmarks can run interleaved.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "host/os/types.h"

// A headless surface, the GL layer, one viewport, the render manager and the script manager.
bool BenchWorld_OpenDrawing();
// The script manager and render manager go, and the data-set fix-up tables are cleared.
void BenchWorld_CloseDrawing();

// Writes the files (name relative to the folder, bytes) into a new temporary folder named after
// the benchmark; returns the folder, empty when it cannot be made.
std::string BenchWorld_WriteDisc(const char* name,
                                 const std::vector<std::pair<std::string, std::vector<u8>>>& files);
// Removes a folder made by BenchWorld_WriteDisc.
void BenchWorld_RemoveDisc(const std::string& root);

// The disc over the folder, the content manager and files, streaming (threads stepped by hand), the
// stream manager and the database.
void BenchWorld_OpenStreaming(const std::string& root);
void BenchWorld_CloseStreaming();
