// A person as the player cameras see it.
#pragma once
#include "player/camera_target.h"

class PersonSim;

class PersonCameraTarget : public CameraTarget {
  public:
    PersonSim* mpPerson = nullptr;

    const Mtx_t* GetVisualMtx() const override;
    const V_t* GetVel() const override;
    float GetBallRadius() const override;
    float GetProxyLength() const override;
};
