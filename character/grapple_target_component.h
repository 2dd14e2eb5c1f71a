// "grappletarget": a point the web shot can take hold of. Targets switched on (at Init by `isactive`,
// or by their start message, typically their trigger volume's enter message) stand in one list of
// triggered targets, which the web shot searches. A target zips the person to it, swings the person
// under it (`swingradius`) or is pulled (`pull`).
#pragma once
#include "core/components/component.h"
#include "core/crc32.h"
#include "core/math_types.h"

class PersonSim;

struct GrappleTargetParams {
    u32 isactive;      // switched on at Init
    u32 start;         // message that switches it on
    u32 stop;          // message that switches it off
    u32 pull;          // not 0: a pull target; sent to the object when the player pulls
    u32 grappleon;     // sent to the object when a line takes hold of it
    u32 grappleoff;    // sent when the line lets go
    s32 grappletext;   // prompt while switched on
    s32 alternatetext; // prompt while the person is in the web shot
    f32 swingradius;   // not 0: a swing target with this rope length
};
static_assert(sizeof(GrappleTargetParams) == 36, "the grapple target block is 36 bytes");

class GrappleTargetComponent : public Component {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("grappletarget").Value();
    // The shortest swing rope; a swing radius that is shorter or not finite makes a zip target.
    static constexpr float kMinSwingRadius = 0.1f;

    GrappleTargetComponent(int name, ComponentContainer* container, const void* params = nullptr);
    ~GrappleTargetComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Message(int msg) override;

    // The next switched-on target after this one in the list, or null.
    GrappleTargetComponent* GetNextTriggered();
    static GrappleTargetComponent* GetTriggeredHead() { return mpTriggeredHead; }
    int GetIsActive() const { return mnActive; }
    void SetGrappleOn(int on);
    void TurnOn();
    void TurnOff();
    void Link();
    void Unlink();
    // The position the line takes hold of: the container's.
    V_t GetPosition() const;
    // The persons whose shots hold this target, each told when the target goes. More than one line may
    // hold a target (two players); AddHolder is false when no room is left.
    static constexpr int kMaxHolders = 4;
    bool HasRoomFor(const PersonSim* p) const;
    bool AddHolder(PersonSim* p);
    void RemoveHolder(PersonSim* p);
    // The first person whose shot holds this target, or null.
    PersonSim* GetHolder() const { return mapHolders[0]; }

    GrappleTargetParams mParams{};

  private:
    s32 mnActive = 0;
    GrappleTargetComponent* mpPrev = nullptr;
    GrappleTargetComponent* mpNext = nullptr;
    PersonSim* mapHolders[kMaxHolders] = {};
    static inline GrappleTargetComponent* mpTriggeredHead = nullptr;
};

void GrappleTargetComponentFactoryForceLink();
