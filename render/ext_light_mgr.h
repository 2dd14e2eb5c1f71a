// External lights applied to meshes that take them. Stand-in with the final entry points until the
// external light manager lands: each does nothing.
#pragma once

class Mesh3dStr;

class ExtLightMgr {
  public:
    static void Create();
    static void Destroy();
    static void AddMesh(Mesh3dStr* mesh);
    static void RemoveMesh(Mesh3dStr* mesh);
};
