// A few persons of the sample figure running in circles beside the city walk's way, each over its own
// character body in the physics world: they fall onto the ground when the walk sets off, run into
// the boxes and each other, and are drawn as upright violet blocks at their bodies.
#pragma once
#include "host/os/types.h"

class PersonSim;

class CityRunners {
  public:
    static constexpr int kCount = 6;

    // Hands the persons out of the person pools (made here when the walk has none) round (x, z), 1 m up;
    // false without a physics world or when no person could be had.
    bool Start(float x, float z);
    // One frame of each person's run, before the world steps.
    void Update(float dt);
    // Gives the persons back (before the world goes) and ends the pools made here.
    void Clear();
    void Render();

    int Count() const { return mvCount; }
    PersonSim* Person(int i) const { return i >= 0 && i < mvCount ? mapPersons[i] : nullptr; }

  private:
    static void Draw(void* self);
    PersonSim* mapPersons[kCount] = {};
    int mvCount = 0;
    bool mbOwnPools = false;
};
