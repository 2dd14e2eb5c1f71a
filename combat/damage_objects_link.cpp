// Keeps the factories of the weapons and damage objects in programs that reach them only through
// archetypes.
#include "combat/explosion_component.h"
#include "combat/fire_and_forget_component.h"
#include "combat/health_component.h"
#include "combat/laser_component.h"
#include "combat/particle_attack_component.h"
#include "render/components/particles_component.h"
#include "combat/water_stream_component.h"
#include "combat/seeker_component.h"
#include "combat/shockwave_component.h"
#include "combat/target_component.h"

// The calls matter to the linker, not at run time: the explosion and health functions, for
// instance, have empty bodies. Naming a function pulls its object file out of a static library
// together with the factory object defined there, so a dropped line can leave that component type
// without a factory.
void DamageObjectFactoriesForceLink() {
    HealthComponentFactoryForceLink();
    ExplosionComponentFactoryForceLink();
    SeekerComponentFactoryForceLink();
    FireAndForgetComponentFactoryForceLink();
    ShockwaveComponentFactoryForceLink();
    TargetComponentFactoryForceLink();
    LaserComponentFactoryForceLink();
    WaterStreamComponentFactoryForceLink();
    ParticleAttackComponentFactoryForceLink();
    ParamParticlesComponentFactoryForceLink();
}
