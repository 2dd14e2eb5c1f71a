// The script assembler: text with one instruction per line to a compiled script image (".ds"),
// and back. The syntax is described in docs/script-assembly.md.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Assembles the text into a ".ds" image. On failure returns false and gives "line N: why".
bool ScriptAsm_Assemble(const std::string& text, std::vector<uint8_t>& image, std::string& error);

// The image of the text, or a failed test's worth of noise: for tests and tools that know their
// text is good. An empty image when the text does not assemble (the error goes to stderr).
std::vector<uint8_t> ScriptAsm_Build(const std::string& text);

// Turns a ".ds" image into text that assembles back into the same image. Words that do not form
// instructions are written as ".word". False (with a reason) when the image's records run past
// its end or its magic is wrong.
bool ScriptAsm_Disassemble(const uint8_t* image, size_t size, std::string& text, std::string& error);
