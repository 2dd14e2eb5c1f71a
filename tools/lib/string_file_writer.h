// Language string files. The binary form: the word 0x1BADBABE, then per string its name key, its
// byte count and its bytes with the terminator. The text form, as the game reads it: a key line (a
// name, lower-cased and hashed), then its value line; empty and '#' lines between strings are skipped.
// Both writers take a key by number where a name is not known: "0x" and eight hex digits.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

std::vector<uint8_t> StringFile_Build(const std::vector<std::pair<std::string, std::string>>& strings);

// The key written as "0x" and eight hex digits, or nothing for a name.
std::optional<uint32_t> StringFile_KeyNumber(const std::string& word);
// A name of small letters, digits and '_' whose name key is `key` ("key_" + its hex digits + letters
// chosen to give that key), for the text form, which stores a string under the key of its name.
std::string StringFile_NameOfKey(uint32_t key);
// The text file of a language source in the text form whose key lines may give keys by number: those
// lines become names of those keys; every other line is kept as it stands.
std::string StringFile_Text(const std::string& source);
