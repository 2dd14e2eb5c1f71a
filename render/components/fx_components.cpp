#include "render/components/fx_components.h"

#include "render/components/billboard_components.h"
#include "render/components/lens_flare_component.h"
#include "render/components/lightning_component.h"
#include "render/components/mesh_anim_components.h"
#include "render/components/particles_component.h"
#include "render/components/trail_component.h"

void FxComponentFactoriesForceLink() {
    ParamParticlesComponentFactoryForceLink();
    TrailComponentFactoryForceLink();
    MeshAnimComponentsFactoryForceLink();
    BillboardComponentsFactoryForceLink();
    LensFlareComponentFactoryForceLink();
    LightningComponentFactoryForceLink();
}
