// Writes compiled language string files: the word 0x1BADBABE, then per string its name key, its
// byte count and its bytes with the terminator.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

std::vector<uint8_t> StringFile_Build(const std::vector<std::pair<std::string, std::string>>& strings);
