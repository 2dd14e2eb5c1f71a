// Archetype manager. Stand-in with the final entry points the file database's ".at" handler calls,
// until the archetypes land.
#pragma once

class ArchetypeMgr {
  public:
    // Loads a binary archetype image.
    static void LoadFile(const char* data, int size);
    // Loads an XML archetype text.
    static void ParseFile(const char* data, int size);
};
