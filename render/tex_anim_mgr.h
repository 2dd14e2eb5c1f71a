// Texture animations. Stand-in with the final entry points until the animation manager lands.
#pragma once

struct TexRom;

class TexAnimMgr {
  public:
    static void Create();
    static void Destroy();
    static void AddTexRom(TexRom* t);
    static void RemoveTexRom(unsigned int name);
};
