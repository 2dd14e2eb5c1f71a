/*
 * Gathers the link anchors of the effect components into one call.
 */
#include "render/components/fx_components.h"

#include "render/components/billboard_components.h"
#include "render/components/lens_flare_component.h"
#include "render/components/lightning_component.h"
#include "render/components/mesh_anim_components.h"
#include "render/components/mesh_kestrel_component.h"
#include "render/components/particles_component.h"
#include "render/components/projected_decal_component.h"
#include "render/components/texture_projection_component.h"
#include "render/components/trail_component.h"
#include "render/components/water_component.h"

// Each call refers to a symbol defined in another source file, so a linker picking object files
// from a library must include that file together with its static factory. A new effect component
// needs its own call here.
void FxComponentFactoriesForceLink() {
    ParamParticlesComponentFactoryForceLink();
    TrailComponentFactoryForceLink();
    MeshAnimComponentsFactoryForceLink();
    MeshKestrelComponentFactoryForceLink();
    BillboardComponentsFactoryForceLink();
    LensFlareComponentFactoryForceLink();
    LightningComponentFactoryForceLink();
    WaterComponentFactoryForceLink();
    ProjectedDecalComponentFactoryForceLink();
    TextureProjectionComponentFactoryForceLink();
}
