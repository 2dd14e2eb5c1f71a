// The cache folder (XDG_CACHE_HOME) the test process and the programs it starts use: a temporary
// folder of the process's own (test_cache_home.cpp), empty when it could not be made.
#pragma once
#include <string>

const std::string& TestCacheHome();
