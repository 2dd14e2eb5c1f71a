// "ledge": a grabbable edge placed in a level. Its shape is the path track of its container's placed
// instance, in the container's frame. It registers with the path manager, so that a person falling,
// jumping or gliding near it finds it by a point test; it answers positions, times and tangents along
// the edge, knows the one person hanging on it and tells its own container when a person grabs it and
// lets go. Messages and saved state switch it on and off; switching it off drops the hanging person.
#pragma once
#include "core/math_types.h"
#include "objects/path_mgr.h"

class PersonSim;

struct LedgeParams {
    s32 startOn;      // non-zero: on after Init
    s32 onMessage;    // switches it on
    s32 offMessage;   // switches it off (and drops the hanging person)
    s32 mnGrabMsg;    // sent to the own container when a person grabs it
    s32 mnReleaseMsg; // sent when the person lets go
    s32 climbable;    // read by the hanging person: it may pull itself up
    f32 mfGrabRadius; // radius of the sphere the point test tries against the path
};
static_assert(sizeof(LedgeParams) == 28);

class LedgeComponent : public PathISectInterface {
  public:
    static constexpr u32 kTypeId = Cinder::Crc32("ledge");

    LedgeComponent(int name, ComponentContainer* container, const LedgeParams* params);
    // A person still hanging loses its link: its ledge state lets it go at the next frame.
    ~LedgeComponent() override;
    int GetType() override { return int(kTypeId); }
    void LoadParams(const ComponentHeader* first, int fromArchetype) override;
    void Init() override;
    void Update(float dt) override;
    void Message(int msg) override;
    int PersistenceSize() override { return 4; }
    void* PersistenceLoad(void* cursor) override;
    void* PersistenceSave(void* cursor) override;
    void PersistenceReset() override;
    int GetPathType() override { return int(kTypeId); }
    bool TestPoint(const V_t* p, float* a, float* distance, float* b, float* c) override;
    const AnimTrack* GetPath() override { return mpPath; }

    // A path of one's own (tests, and ledges made by code); Init takes the placed instance's.
    void SetPath(const AnimTrack* track) { mpPath = track; }
    // The container's world matrix (the identity without a container).
    const Mtx_t* GetWorldMtx() const;
    void GetPosVec(float t, V_t* out, unsigned short cursor);
    void GetLocalPosVec(float t, V_t* out, unsigned short cursor);
    void GetTangent(float t, V_t* out);
    void GetLocalTangent(float t, V_t* out);
    float GetPosTime(const V_t* p);
    float GetLocalPosTime(const V_t* p);
    float GetStart() const;
    float GetStop() const;
    // 1 at or past the last key's time, -1 at or before the first, 0 between or without a path.
    int RangeCheck(float t) const;
    const V_t* GetNormal() const { return &mvNormal; }
    bool IsClimbable() const { return mParams.climbable != 0; }
    bool IsOn() const { return (mvFlags & kFlagRequested) != 0; }
    // More than one person may hang from a ledge (two players); each is told when the ledge goes.
    static constexpr int kMaxPersons = 4;
    bool HasRoomFor(const PersonSim* person) const;
    // The first person hanging on it, or null.
    PersonSim* GetPerson() const {
        for (PersonSim* p : mapPersons)
            if (p) return p;
        return nullptr;
    }
    void AddLedgePerson(PersonSim* person);
    void RemoveLedgePerson(PersonSim* person);
    void TurnOn() { mvFlags |= kFlagRequested; }
    void TurnOff();

    LedgeParams mParams{};
    const AnimTrack* mpPath = nullptr;
    PersonSim* mapPersons[kMaxPersons] = {}; // the persons hanging on it
    V_t mvNormal{};
};

void LedgeComponentFactoryForceLink();
