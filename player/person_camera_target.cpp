/*
 * Answers the cameras' queries from mpPerson, which must be set before any call; without a
 * descriptor the radius is 0.4 and the length 0.
 */
#include "player/person_camera_target.h"

#include "character/person_sim.h"
#include "character/person_sim_desc.h"

const Mtx_t* PersonCameraTarget::GetVisualMtx() const {
    return &mpPerson->mRenderMtx;
}
const V_t* PersonCameraTarget::GetVel() const {
    return &mpPerson->mvVelocity;
}
float PersonCameraTarget::GetBallRadius() const {
    return mpPerson->mpDesc ? mpPerson->mpDesc->proxyradius : 0.4f;
}
float PersonCameraTarget::GetProxyLength() const {
    return mpPerson->mpDesc ? mpPerson->mpDesc->proxylength : 0.0f;
}
