// "surfaceproperties": what an object's surface is (grapple frame, walk-only, wall-jump, grapple
// target and soft-ground flags, material name and values read by locomotion, combat and sound), kept
// on its bodies as a user property; "surfaceref": an object that borrows the surface of another
// archetype. Data only; never updated.
#pragma once
#include "core/components/component.h"
#include "core/math_types.h"

struct SurfacePropertiesParams {
    f32 grapplemtx[7]; // position x, y, z, rotation x, y, z, w: a frame in the object's space
    u32 key1C;         // rows known by key only
    u32 iswalkonly;
    u32 iswalljump;
    u32 isgrappletarget;
    u32 key2C;
    u32 issoftground;
    u32 key34;
    f32 key38;
    u32 key3C;
    u32 isbloodreceiver; // decals (blood, scorch marks) may be laid on it
    u32 key44;
    f32 key48;
    f32 key4C;
    u32 personexplosion;
    u32 materialname; // name key of the surface's material
};
static_assert(sizeof(SurfacePropertiesParams) == 88, "the surface block is 88 bytes");

extern const ComponentStructDescEntry aSurfacePropertiesComponentStructDesc[16];

class SurfacePropertiesComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("surfaceproperties");

    SurfacePropertiesComponent(int name, ComponentContainer* container, void* params);
    ~SurfacePropertiesComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Update(float dt) override {}

    // The grapple frame, in world space when the component has a container.
    void GetGrappleMtx(Mtx_t* out) const;
    const SurfacePropertiesParams* Params() const { return mpParams; }
    // Contact damage: the flag row at 0x34 and the health it takes per contact at 0x38.
    bool IsContactDamage() const { return mpParams->key34 != 0; }
    float GetContactDamage() const { return mpParams->key38; }
    bool IsBloodReceiver() const { return mpParams->isbloodreceiver != 0; }

    // The container's own surface; else, through its "surfaceref", the surface of the named
    // archetype's single instance; else the default surface's. Null when the one found has none.
    static SurfacePropertiesComponent* FromComponentContainer(ComponentContainer* container);

  private:
    SurfacePropertiesParams* mpParams;
    u32 mvOwnsParams = 0;
};

struct SurfaceRefParams {
    u32 archetypename;
};

class SurfaceRefComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("surfaceref");

    SurfaceRefComponent(int name, ComponentContainer* container, const void* params);
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Update(float dt) override {}
    u32 GetArchetypeName() const { return mvParams.archetypename; }

  private:
    SurfaceRefParams mvParams;
};

// The single instance's component of the given type for a container: its own, else through its
// "surfaceref", else of the default surface archetype.
Component* SurfaceRef_FindComponent(ComponentContainer* container, u32 type);

void SurfacePropertiesComponentFactoryForceLink();
