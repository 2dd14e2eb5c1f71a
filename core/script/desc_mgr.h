// Descriptor manager. Stand-in with the final entry points the file database's ".ddf" handler calls,
// until the descriptor manager lands.
#pragma once

class DescMgr {
  public:
    // Adds the records of a binary descriptor file.
    static void LoadFile(const char* image, int size, int fileId);
    // Adds the descriptors of an XML descriptor file.
    static void AddXML(const char* text, int size, int fileId);
};
