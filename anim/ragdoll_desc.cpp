// The "ragdoll" descriptor type: its XML reader, byte order and the check made before a record is
// built into bodies.
#include "anim/ragdoll_desc.h"

#include <cmath>
#include <cstring>

#include "core/crc32.h"
#include "core/endian.h"
#include "core/matrix.h"
#include "core/quat.h"
#include "core/script/desc_mgr.h"
#include "core/script/xml.h"
#include "host/os/os.h"

// A name's index is the piece number stored in bodyA and bodyB and used to index bodies, so the
// order must stay that of RagDollPiece. Reordering would make existing binary records join
// different bodies.
const char* const RagdollDesc_apzBodies[kRagdollNumBodies] = {
    "pelvis",     "body",       "head",       "upperarm_l", "upperarm_r", "lowerarm_l",
    "lowerarm_r", "upperleg_l", "upperleg_r", "lowerleg_l", "lowerleg_r"};

// The match is exact and case-sensitive: "head" gives 2, "Head" gives -1.
int RagdollDesc_PieceOfName(const char* name) {
    for (int i = 0; i < kRagdollNumBodies; ++i)
        if (std::strcmp(name, RagdollDesc_apzBodies[i]) == 0) return i;
    return -1;
}

namespace {

// These ids come back in xml->id after XML_GetRow. The reading loop acts on the body and the two
// constraint ids and stops at KW_END; a row with another id changes nothing in the record.
enum : u32 { KW_RAGDOLL = 0, KW_BODY = 1, KW_RAGDOLLCONSTRAINT = 2, KW_HINGECONSTRAINT = 3, KW_END = 4 };
const XMLKeyword aRagdollKeywords[] = {{KW_RAGDOLL, "ragdoll"},
                                       {KW_BODY, "body"},
                                       {KW_RAGDOLLCONSTRAINT, "ragdollconstraint"},
                                       {KW_HINGECONSTRAINT, "hingeconstraint"},
                                       {KW_END, "/ragdoll"},
                                       {XML_KEYWORD_ANY, "*"},
                                       {XML_KEYWORD_END, nullptr}};

// A piece name; a name that is none selects piece 0 (reported).
int ReadPiece(XML* xml, const char* attribute, u32 descKey) {
    char name[XML_VALUE_SIZE];
    XML_Tag1z(xml, attribute, name, true);
    // The result is a usable index in every case, 0 to 10. The reader indexes bodies with it and
    // Convert indexes its shifts with it, neither testing it again.
    const int piece = RagdollDesc_PieceOfName(name);
    if (piece >= 0) return piece;
    OSReport("RagdollDesc - Warning, ragdoll %08x: \"%s\" \"%s\" is no body piece; the pelvis is taken\n",
             unsigned(descKey), attribute, name);
    return 0;
}

// Each value is stored only when present: a body's row given again keeps what the first gave for what
// it leaves out (a new row's record is all 0 to begin with).
void ReadF(XML* xml, const char* name, float* f) {
    float v;
    if (XML_Tag1f(xml, name, &v)) *f = v;
}
void ReadV(XML* xml, const char* name, V_t* v) {
    // Read into a local first, so the stored vector changes as a whole or not at all.
    V_t read;
    if (XML_Tag3f(xml, name, &read.x, &read.y, &read.z)) *v = read;
}

// Fills one body from one row. Nothing is normalised or moved here, because a later row for the
// same piece may still replace the position, rotation or centre of mass; Convert does that once
// all rows are in.
void ReadBody(XML* xml, RagdollBodyDesc* b) {
    ReadF(xml, "mass", &b->mass);
    ReadF(xml, "lineardamping", &b->linearDamping);
    ReadF(xml, "angulardamping", &b->angularDamping);
    ReadF(xml, "friction", &b->friction);
    ReadF(xml, "restitution", &b->restitution);
    ReadV(xml, "position", &b->position);
    Q_t rotation;
    if (XML_Tag4f(xml, "rotation", &rotation.x, &rotation.y, &rotation.z, &rotation.w))
        b->rotation = rotation;
    ReadV(xml, "inertia", &b->inertia);
    ReadV(xml, "centreofmass", &b->centreOfMass);
    // Must be read before the shape, as it decides which attributes are looked up. A row that
    // leaves it out keeps the earlier choice, and in a fresh record that is 0, a capsule.
    int isBox;
    if (XML_Tag1b(xml, "isbox", &isBox)) b->isBox = isBox;
    if (b->isBox) {
        ReadV(xml, "halfextents", &b->halfExtents);
    } else {
        // The capsule's first end shares the storage of the box's half extents, so halfExtents can
        // only be interpreted together with isBox.
        ReadV(xml, "capsulea", &b->halfExtents);
        ReadV(xml, "capsuleb", &b->capsuleB);
        ReadF(xml, "capsuleradius", &b->capsuleRadius);
    }
}

// Each pivot and axis is stored in the frame of its own body, as written in the XML. The pivots
// are still relative to the unconverted frames until Convert shifts them.
void ReadRagdollConstraint(XML* xml, RagdollConstraintDesc* c, u32 descKey) {
    c->bodyA = ReadPiece(xml, "bodya", descKey);
    c->bodyB = ReadPiece(xml, "bodyb", descKey);
    ReadV(xml, "pivota", &c->pivotA);
    ReadV(xml, "pivotb", &c->pivotB);
    ReadV(xml, "planea", &c->planeA);
    ReadV(xml, "planeb", &c->planeB);
    ReadV(xml, "twista", &c->twistA);
    ReadV(xml, "twistb", &c->twistB);
    ReadF(xml, "conemin", &c->coneMin);
    ReadF(xml, "planemin", &c->planeMin);
    ReadF(xml, "planemax", &c->planeMax);
    ReadF(xml, "twistmin", &c->twistMin);
    ReadF(xml, "twistmax", &c->twistMax);
    ReadF(xml, "friction", &c->friction);
}

// Works like ReadRagdollConstraint, with axles and perpendiculars in place of twist and plane
// axes. The angles are stored as read, so the XML has to give them in radians.
void ReadHinge(XML* xml, RagdollHingeDesc* h, u32 descKey) {
    h->bodyA = ReadPiece(xml, "bodya", descKey);
    h->bodyB = ReadPiece(xml, "bodyb", descKey);
    ReadV(xml, "pivota", &h->pivotA);
    ReadV(xml, "pivotb", &h->pivotB);
    ReadV(xml, "axlea", &h->axleA);
    ReadV(xml, "axleb", &h->axleB);
    ReadV(xml, "perpa1", &h->perpA1);
    ReadV(xml, "perpa2", &h->perpA2);
    ReadV(xml, "perpb", &h->perpB);
    ReadF(xml, "minangle", &h->minAngle);
    ReadF(xml, "maxangle", &h->maxAngle);
    ReadF(xml, "friction", &h->friction);
}

// Moves each body's frame onto its centre of mass; K of a body (a translation by minus the centre of
// mass) takes the constraint pivots along. The axes stay as read.
void Convert(RagdollDesc_t* d) {
    // Keeps each centre of mass for the pivots, because the loop clears the field in the record
    // before the constraints are visited.
    V_t shift[kRagdollNumBodies];
    for (int i = 0; i < kRagdollNumBodies; ++i) {
        RagdollBodyDesc& b = d->bodies[i];
        Mtx_t t, r, f;
        // With translations in row 3, t times r applies the offset first and the body's rotation
        // and position after it, so the centre of mass is turned into model space. Swapping the
        // factors would add it unrotated. With no rotation, position (0, 1, 0) and centre (0, 0.1,
        // 0) give a new position of (0, 1.1, 0).
        PSMTX44Identity(&t);
        t.m[3][0] = b.centreOfMass.x, t.m[3][1] = b.centreOfMass.y, t.m[3][2] = b.centreOfMass.z;
        // A body without a rotation attribute, or without any row, still has the all-zero
        // quaternion from the memset; this turns it into no rotation, so the matrix is well
        // formed.
        const Q_t rotation = RagdollDesc_UnitRotation(b.rotation);
        Mtx_QV(&r, &rotation, &b.position);
        PSMTX44Concat(&t, &r, &f);
        Q_Mtx(&b.rotation, &f);
        b.position.x = f.m[3][0], b.position.y = f.m[3][1], b.position.z = f.m[3][2];
        shift[i] = b.centreOfMass;
        // The frame's origin now is the centre of mass, so the offset left over is zero. Keeping
        // the old value would count it twice.
        b.centreOfMass = V_t{};
    }
    // Pivots are local to their body, so they move opposite to the origin: with a centre of (0,
    // 0.1, 0), a pivot at (0, 0.3, 0) becomes (0, 0.2, 0) and stays at the same place in model
    // space. Directions need no change, as the frame is shifted but not turned.
    const auto move = [&](V_t& p, s32 body) {
        const V_t& s = shift[body];
        p.x -= s.x, p.y -= s.y, p.z -= s.z;
    };
    for (u32 i = 0; i < d->numRagdollConstraints; ++i) {
        RagdollConstraintDesc& c = d->ragdollConstraints[i];
        move(c.pivotA, c.bodyA);
        move(c.pivotB, c.bodyB);
    }
    for (u32 i = 0; i < d->numHingeConstraints; ++i) {
        RagdollHingeDesc& h = d->hingeConstraints[i];
        move(h.pivotA, h.bodyA);
        move(h.pivotB, h.bodyB);
    }
}

// Walks n consecutive floats, so callers pass the first member of a run of float fields and the
// count must follow the struct's layout.
bool Finite(const float* f, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(f[i])) return false;
    return true;
}

// The physics squares a body's sizes and inertia in single precision, and inverts its inertia: none may
// be larger than this, nor an inertia given (above 0) smaller than its inverse.
constexpr float kMaxBodyNumber = 1e18f;

// The negated comparison also refuses NaN, for which every ordered comparison is false. The bound
// leaves room for squaring: 1e18 squared is 1e36, below the float maximum of about 3.4e38.
bool Within(const float* f, int n) {
    for (int i = 0; i < n; ++i)
        if (!(std::fabs(f[i]) <= kMaxBodyNumber)) return false;
    return true;
}

// A component of 0 counts as not given and passes. One of 1e-20 is refused, since its inverse,
// 1e20, would exceed the bound.
bool InertiaWithin(const V_t& v) {
    for (float f : {v.x, v.y, v.z})
        if (f > 0 && f < 1 / kMaxBodyNumber) return false;
    return Within(&v.x, 3);
}

// An axis a joint turns about or twists along needs a direction.
bool HasDirection(const V_t& v) {
    // Doubles keep tiny axes from vanishing: 1e-30 squared underflows to 0 in a float but not in a
    // double. A NaN component fails the comparison and so gives false.
    return double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z > 0.0;
}

} // namespace

// Clears the record, reads the rows in whatever order they come, then converts the whole once.
// Body rows are addressed by name and may repeat, while each constraint row takes the next free
// entry.
int RagdollDesc_XML(XML* xml, void* record) {
    auto* d = static_cast<RagdollDesc_t*>(record);
    // The readers store only attributes that are present and the constraint counts are incremented
    // from here, so both depend on starting at zero.
    std::memset(d, 0, sizeof *d);
    char name[XML_VALUE_SIZE];
    XML_Tag1z(xml, "name", name, true);
    const u32 nameKey = Cinder::Crc32(name).Value();
    // With no section open there are no rows to read; going on would take rows that follow the
    // element. The record stays all zero.
    if (xml->opened <= xml->closed) return int(nameKey);
    for (;;) {
        XML_GetRow(xml, aRagdollKeywords);
        if (xml->atEnd || xml->id == KW_END) break;
        if (xml->id == KW_BODY) {
            ReadBody(xml, &d->bodies[ReadPiece(xml, "name", nameKey)]);
        } else if (xml->id == KW_RAGDOLLCONSTRAINT) {
            // The count is tested before it is used as the index, so the last entry written is 10;
            // a twelfth row is reported and the count stays at 11.
            if (d->numRagdollConstraints < u32(kRagdollMaxConstraints))
                ReadRagdollConstraint(xml, &d->ragdollConstraints[d->numRagdollConstraints++], nameKey);
            else
                OSReport(
                    "RagdollDesc - Warning, ragdoll %08x: a ragdoll constraint past the %dth is ignored\n",
                    unsigned(nameKey), kRagdollMaxConstraints);
        } else if (xml->id == KW_HINGECONSTRAINT) {
            if (d->numHingeConstraints < u32(kRagdollMaxConstraints))
                ReadHinge(xml, &d->hingeConstraints[d->numHingeConstraints++], nameKey);
            else
                OSReport("RagdollDesc - Warning, ragdoll %08x: a hinge constraint past the %dth is ignored\n",
                         unsigned(nameKey), kRagdollMaxConstraints);
        }
        // A row that left its own section open is skipped to its end, so that nested rows are not
        // taken for rows of the ragdoll.
        if (xml->opened > xml->closed) XML_SkipSection(xml);
    }
    // Has to wait for the last row: a constraint may come before the bodies it joins, and its
    // pivots need their final centres of mass.
    Convert(d);
    return int(nameKey);
}

void RagdollDesc_FlipEndian(void* record) {
    // The record is swapped blindly as 860 words of 32 bits (3440 / 4). A field of another width
    // would be scrambled even where the total size still passes this check.
    static_assert(sizeof(RagdollDesc_t) % 4 == 0);
    FixBE32Array(record, sizeof(RagdollDesc_t) / 4);
}

Q_t RagdollDesc_UnitRotation(const Q_t& q) {
    // Summed in double, so large components do not overflow when squared. The test below is
    // written so that a NaN length fails it too; (0, 0, 0, 2) becomes (0, 0, 0, 1).
    const double length =
        std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    if (!(length > 0.0) || !std::isfinite(length)) return Q_t{0, 0, 0, 1};
    return Q_t{float(q.x / length), float(q.y / length), float(q.z / length), float(q.w / length)};
}

// Stops at the first failure and reports that one. The counts are checked first because they bound
// the loops over the constraint arrays.
bool RagdollDesc_IsValid(const RagdollDesc_t* d, const char* name) {
    if (!d) return false;
    const auto bad = [name](const char* what, unsigned i) {
        OSReport("RagdollDesc - Error, ragdoll \"%s\": %s %u is out of range; the ragdoll is refused\n", name,
                 what, i);
        return false;
    };
    if (d->numRagdollConstraints > u32(kRagdollMaxConstraints))
        return bad("the ragdoll constraint count", d->numRagdollConstraints);
    if (d->numHingeConstraints > u32(kRagdollMaxConstraints))
        return bad("the hinge constraint count", d->numHingeConstraints);
    const auto piece = [](s32 p) { return p >= 0 && p < kRagdollNumBodies; };
    for (u32 i = 0; i < d->numRagdollConstraints; ++i) {
        const RagdollConstraintDesc& c = d->ragdollConstraints[i];
        if (!piece(c.bodyA) || !piece(c.bodyB)) return bad("a body of ragdoll constraint", i);
        // The 24 floats from pivotA to friction: six vectors and six single values. A field added
        // to the struct must be counted here, and likewise in the hinge check, where seven vectors
        // and three values also make 24.
        if (!Finite(&c.pivotA.x, 24)) return bad("a number of ragdoll constraint", i);
        if (!HasDirection(c.twistA) || !HasDirection(c.twistB))
            return bad("a twist axis of ragdoll constraint", i);
    }
    for (u32 i = 0; i < d->numHingeConstraints; ++i) {
        const RagdollHingeDesc& h = d->hingeConstraints[i];
        if (!piece(h.bodyA) || !piece(h.bodyB)) return bad("a body of hinge constraint", i);
        if (!Finite(&h.pivotA.x, 24)) return bad("a number of hinge constraint", i);
        if (!HasDirection(h.axleA) || !HasDirection(h.axleB)) return bad("an axle of hinge constraint", i);
    }
    for (int i = 0; i < kRagdollNumBodies; ++i) {
        const RagdollBodyDesc& b = d->bodies[i];
        // Two runs, because the integer isBox lies between them: 18 floats from mass through
        // centreOfMass, then 7 from halfExtents through capsuleRadius.
        if (!Finite(&b.mass, 18) || !Finite(&b.halfExtents.x, 7)) return bad("a number of body", unsigned(i));
        if (!InertiaWithin(b.inertia) || !Within(&b.halfExtents.x, 7))
            return bad("a size of body", unsigned(i));
    }
    return true;
}

void RagdollDesc_Register() {
    // The XML reader and the byte-order function serve one record layout, so both ways of loading
    // end in the same converted form.
    DescMgr::RegisterType(int(Cinder::Crc32("ragdoll").Value()), "ragdoll", RagdollDesc_XML, nullptr,
                          int(sizeof(RagdollDesc_t)), nullptr, 0, RagdollDesc_FlipEndian);
}
