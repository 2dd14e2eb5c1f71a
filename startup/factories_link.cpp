// Keeps the factories of the weapons, the damage objects, the zone properties and the level objects a
// person handles in programs that reach them only through archetypes.
#include "character/carry_object_component.h"
#include "character/fire_and_forget_component.h"
#include "character/interact_component.h"
#include "character/laser_component.h"
#include "character/ledge_component.h"
#include "character/seeker_component.h"
#include "character/water_stream_component.h"
#include "combat/explosion_component.h"
#include "combat/health_component.h"
#include "combat/particle_attack_component.h"
#include "combat/shockwave_component.h"
#include "combat/target_component.h"
#include "combat/window_component.h"
#include "player/animation_control_component.h"
#include "render/components/particles_component.h"
#include "startup/game_root.h"

// Declared by hand because the function is wanted for its name alone. If its signature changes,
// this line must change with it, or the link fails.
void ZonePropertiesForceLink();

// Each call refers to a function in a component's own source file, which makes the linker keep
// that file and the factory in it. A component that only data names would otherwise be left out of
// a static library link. Game_New calls this before the loader asks for its first file. A new
// component of that kind needs its own call here.
void Startup_ForceLinkObjectFactories() {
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
    WindowComponentFactoryForceLink();
    InteractComponentFactoryForceLink();
    CarryObjectComponentForceLink();
    LedgeComponentFactoryForceLink();
    AnimationControlComponentFactoryForceLink();
    ZonePropertiesForceLink();
}
