// Script manager. Stand-in with the final entry point the file database's ".ds" handler calls, until
// the script manager lands.
#pragma once

class DScriptMgr {
  public:
    // Registers the functions of a compiled script image as globals owned by the name key of the
    // script file's name; 1 on success, 0 when the magic is wrong. The image may be freed afterwards.
    static int LoadScript(const char* image, int size, const char* name);
};
