// Texture manager. Stand-in with the final entry points until the texture records land.
#pragma once

class GLTextureMgr {
  public:
    static void Create();
    static void Destroy();
};
