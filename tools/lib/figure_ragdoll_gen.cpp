/*
 * Writes a ragdoll descriptor for the sample figure as rows of text attributes. kBodies gives each
 * body's mass, bind-pose centre and shape; WriteBody derives the inertia from these, and Joint and
 * Hinge tie two bodies together at a bind-pose point, which In converts to the space of each.
 * Constraints name their bodies by the strings in kBodies, so a name changed there must change in
 * FigureRagdoll_Write too.
 */
#include "tools/lib/figure_ragdoll_gen.h"

#include <cstdio>

#include "tools/lib/desc_writer.h"

namespace {

// Six significant digits hide float noise: 1.48f - 1.36f comes out as 0.12.
std::string N(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", double(v));
    return b;
}
std::string V3(float x, float y, float z) {
    return N(x) + " " + N(y) + " " + N(z);
}

// The shape fields are shared: a box uses all three as half extents, while a capsule uses a and b
// and leaves c unused.
struct Body {
    const char* name;
    float mass;
    float x, y, z; // centre in the bind pose
    bool box;
    float a, b, c; // box half extents; capsule: half length of its segment (along y), radius
};

// The figure: pelvis at 1.0, chest from 1.13 to 1.47, head from 1.58, arms hanging from 1.5 at x 0.2,
// legs from 0.95 at x 0.1 down to the feet at 0.05.
const Body kBodies[] = {
    {"pelvis", 8, 0, 1.0f, 0, true, 0.15f, 0.08f, 0.1f},
    {"body", 15, 0, 1.3f, 0, true, 0.16f, 0.17f, 0.09f},
    {"head", 4, 0, 1.72f, 0, false, 0.04f, 0.1f, 0},
    {"upperarm_l", 2, 0.2f, 1.36f, 0, false, 0.09f, 0.05f, 0},
    {"upperarm_r", 2, -0.2f, 1.36f, 0, false, 0.09f, 0.05f, 0},
    {"lowerarm_l", 1.5f, 0.2f, 1.09f, 0, false, 0.08f, 0.045f, 0},
    {"lowerarm_r", 1.5f, -0.2f, 1.09f, 0, false, 0.08f, 0.045f, 0},
    {"upperleg_l", 6, 0.1f, 0.725f, 0, false, 0.15f, 0.07f, 0},
    {"upperleg_r", 6, -0.1f, 0.725f, 0, false, 0.15f, 0.07f, 0},
    {"lowerleg_l", 4, 0.1f, 0.3f, 0, false, 0.17f, 0.06f, 0},
    {"lowerleg_r", 4, -0.1f, 0.3f, 0, false, 0.17f, 0.06f, 0},
};

// Compares the text, not the pointers. A name that matches no entry yields the first one, the
// pelvis, and no error, so a misspelt joint would get its pivot in the pelvis's space.
const Body& Find(const char* name) {
    for (const Body& b : kBodies)
        if (std::string(b.name) == name) return b;
    return kBodies[0];
}

// A point of the bind pose in a body's space.
std::string In(const char* body, float x, float y, float z) {
    const Body& b = Find(body);
    return V3(x - b.x, y - b.y, z - b.z);
}

void WriteBody(DescXmlWriter& w, const Body& b) {
    float ix, iy, iz;
    if (b.box) {
        // The solid box formula has mass / 12 with full edge lengths; with half extents the factor
        // is mass / 3.
        const float s = b.mass / 3;
        ix = s * (b.b * b.b + b.c * b.c), iy = s * (b.a * b.a + b.c * b.c), iz = s * (b.a * b.a + b.b * b.b);
    } else {
        // The length includes both round ends. For an upper arm it is 0.28 with radius 0.05 and
        // mass 2, which gives 0.0143 about x and z and 0.0025 about the long axis y.
        const float l = 2 * (b.a + b.b), r = b.b; // as a cylinder of the capsule's length
        ix = iz = b.mass * (3 * r * r + l * l) / 12, iy = b.mass * r * r / 2;
    }
    XmlWriter::Attrs a = {{"name", b.name},
                          {"mass", N(b.mass)},
                          {"lineardamping", "0.1"},
                          {"angulardamping", "0.6"},
                          {"friction", "0.8"},
                          {"restitution", "0"},
                          {"position", V3(b.x, b.y, b.z)},
                          {"rotation", "0 0 0 1"},
                          {"inertia", V3(ix, iy, iz)},
                          {"centreofmass", "0 0 0"},
                          {"isbox", b.box ? "true" : "false"}};
    if (b.box) {
        a.push_back({"halfextents", V3(b.a, b.b, b.c)});
    } else {
        // The segment's end points in body space; the radius reaches beyond them.
        a.push_back({"capsulea", V3(0, b.a, 0)});
        a.push_back({"capsuleb", V3(0, -b.a, 0)});
        a.push_back({"capsuleradius", N(b.b)});
    }
    w.Row("body", a);
}

// A ragdoll joint of `child` on `parent` at a bind-pose point; the twist axis runs along the child.
void Joint(DescXmlWriter& w, const char* child, const char* parent, float x, float y, float z, float twistY,
           float cone, float planeMin, float planeMax, float twist) {
    // One set of axes serves both bodies, as their spaces are parallel in the bind pose. twistY is
    // 1 where the child extends upward from the joint (body, head) and -1 where it hangs down
    // (arms, legs); the plane axis z is perpendicular to either.
    const std::string t = V3(0, twistY, 0), p = V3(0, 0, 1);
    w.Row("ragdollconstraint", {{"bodya", child},
                                {"bodyb", parent},
                                {"pivota", In(child, x, y, z)},
                                {"pivotb", In(parent, x, y, z)},
                                {"planea", p},
                                {"planeb", p},
                                {"twista", t},
                                {"twistb", t},
                                {"conemin", N(cone)},
                                {"planemin", N(planeMin)},
                                {"planemax", N(planeMax)},
                                {"twistmin", N(-twist)},
                                {"twistmax", N(twist)},
                                {"friction", "0.5"}});
}

// A hinge about x; the angle is that of the parent (b) against the child (a).
void Hinge(DescXmlWriter& w, const char* child, const char* parent, float x, float y, float z, float min,
           float max) {
    // The axle and the two perpendiculars are at right angles to each other. perpa2 and perpb are
    // the same direction, down the limb, in the bind pose, so the straight limb is the reference
    // from which the angle is measured.
    const std::string axle = V3(1, 0, 0), perp = V3(0, -1, 0);
    w.Row("hingeconstraint", {{"bodya", child},
                              {"bodyb", parent},
                              {"pivota", In(child, x, y, z)},
                              {"pivotb", In(parent, x, y, z)},
                              {"axlea", axle},
                              {"axleb", axle},
                              {"perpa1", V3(0, 0, 1)},
                              {"perpa2", perp},
                              {"perpb", perp},
                              {"minangle", N(min)},
                              {"maxangle", N(max)},
                              {"friction", "0.5"}});
}

} // namespace

// Writes one complete descriptor between Begin and End, bodies before the constraints that name
// them. The writer is left unfinished, so the caller can add further descriptors.
void FigureRagdoll_Write(DescXmlWriter& w, const std::string& name) {
    w.Begin("ragdoll", name);
    for (const Body& b : kBodies)
        WriteBody(w, b);
    // The pivots follow the skeleton closely: the hips at 0.95, the elbows at 1.22 and the knees
    // at 0.5 are the bind heights of the thigh, forearm and calf bones.
    Joint(w, "body", "pelvis", 0, 1.1f, 0, 1, 0.3f, -0.3f, 0.6f, 0.2f);
    Joint(w, "head", "body", 0, 1.56f, 0, 1, 0.4f, -0.4f, 0.6f, 0.5f);
    Joint(w, "upperarm_l", "body", 0.2f, 1.48f, 0, -1, 1.2f, -0.5f, 1.4f, 0.5f);
    Joint(w, "upperarm_r", "body", -0.2f, 1.48f, 0, -1, 1.2f, -0.5f, 1.4f, 0.5f);
    Joint(w, "upperleg_l", "pelvis", 0.1f, 0.95f, 0, -1, 0.5f, -0.3f, 1.2f, 0.2f);
    Joint(w, "upperleg_r", "pelvis", -0.1f, 0.95f, 0, -1, 0.5f, -0.3f, 1.2f, 0.2f);
    // The forearm turns forward against the upper arm, the lower leg backward against the thigh.
    Hinge(w, "lowerarm_l", "upperarm_l", 0.2f, 1.22f, 0, -0.05f, 2.3f);
    Hinge(w, "lowerarm_r", "upperarm_r", -0.2f, 1.22f, 0, -0.05f, 2.3f);
    // Elbow and knee limits are mirrored: 2.3 in the bending direction and 0.05 of play in the
    // other, so the straight bind pose lies within both ranges.
    Hinge(w, "lowerleg_l", "upperleg_l", 0.1f, 0.5f, 0, -2.3f, 0.05f);
    Hinge(w, "lowerleg_r", "upperleg_r", -0.1f, 0.5f, 0, -2.3f, 0.05f);
    w.End();
}

std::string FigureRagdoll_Xml(const std::string& name) {
    DescXmlWriter w;
    FigureRagdoll_Write(w, name);
    return w.Finish();
}
