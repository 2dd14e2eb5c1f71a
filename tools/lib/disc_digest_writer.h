// Writes the disc's digests file (host/dvd/disc_digest.h) for a disc folder: every file of the folder,
// named as the disc names it, hashed block by block.
#pragma once
#include <string>

// Writes DISC_DIR/disc.digests over every file in the folder (the digests file itself left out), whole
// into a new file that then takes the old one's place. False, with the reason in *error, when a file
// cannot be read or the digests cannot be written.
bool DiscDigests_Write(const std::string& discDir, std::string* error);
