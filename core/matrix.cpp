/*
 * Builds rotation matrices from quaternions, an axis and angle, or Euler angles, sends vectors
 * through matrices and inverts them. The 4x4 builders work out a 3x3 part and pass it to
 * SetRotation, which overwrites all sixteen elements, so the target needs no preparation. Nothing
 * is kept between calls. The vector products and both inverses read what they need before writing,
 * so input and output may be the same object.
 */
#include "core/matrix.h"

#include <cmath>

static void SetRow(float* row, float a, float b, float c, float d) {
    row[0] = a;
    row[1] = b;
    row[2] = c;
    row[3] = d;
}

// Rows of the 3x3 part, fourth column (0, 0, 0, 1), no translation.
static void SetRotation(Mtx_t* m, const float r[3][3]) {
    for (int i = 0; i < 3; i++)
        SetRow(m->m[i], r[i][0], r[i][1], r[i][2], 0.0f);
    SetRow(m->m[3], 0.0f, 0.0f, 0.0f, 1.0f);
}

// The sign of w is ignored because q and -q are the same rotation: (0, 0, 0, -1) counts as
// identity too.
static bool IsIdentityQ(const Q_t* q) {
    return std::fabs(q->x) < 0.00001f && std::fabs(q->y) < 0.00001f && std::fabs(q->z) < 0.00001f &&
           std::fabs(q->w) > 0.99999f;
}

static void RotationOfQ(float r[3][3], const Q_t* q) {
    if (IsIdentityQ(q)) {
        const float id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                r[i][j] = id[i][j];
        return;
    }
    // The formulas expect a unit quaternion; nothing here normalises it. A quarter turn about z,
    // (0, 0, 0.7071, 0.7071), gives r[0][1] = -1, so the x axis goes to -y, the opposite sense to
    // Mtx_EulerZ with the same angle.
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    r[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    r[0][1] = 2.0f * x * y - 2.0f * w * z;
    r[0][2] = 2.0f * x * z + 2.0f * w * y;
    r[1][0] = 2.0f * x * y + 2.0f * w * z;
    r[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    r[1][2] = 2.0f * y * z - 2.0f * w * x;
    r[2][0] = 2.0f * x * z - 2.0f * w * y;
    r[2][1] = 2.0f * y * z + 2.0f * w * x;
    r[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

void M_Identity(M_t* m) {
    *m = M_t{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

void M_Q(M_t* m, const Q_t* q) {
    RotationOfQ(m->m, q);
}

void Mtx_Q(Mtx_t* m, const Q_t* q) {
    float r[3][3];
    RotationOfQ(r, q);
    SetRotation(m, r);
}

void Mtx_QV(Mtx_t* m, const Q_t* q, const V_t* t) {
    Mtx_Q(m, q);
    // Replaces the zero translation Mtx_Q left, so a point is rotated first and then moved by t.
    SetRow(m->m[3], t->x, t->y, t->z, 1.0f);
}

// The axis must already have unit length. For the axis (0, 0, 1) the rows reduce to those of
// Mtx_EulerZ.
void Mtx_A(Mtx_t* m, const A_t* a) {
    const float c = std::cos(a->angle), s = std::sin(a->angle), t = 1.0f - c;
    const float x = a->x, y = a->y, z = a->z;
    const float r[3][3] = {
        {t * x * x + c, t * x * y + s * z, t * x * z - s * y},
        {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
        {t * x * z + s * y, t * y * z - s * x, t * z * z + c},
    };
    SetRotation(m, r);
}

// A quarter turn makes the second row (0, 0, 1): the y axis goes to z.
void Mtx_EulerX(Mtx_t* m, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float r[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    SetRotation(m, r);
}

void Mtx_EulerY(Mtx_t* m, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float r[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
    SetRotation(m, r);
}

void Mtx_EulerZ(Mtx_t* m, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float r[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    SetRotation(m, r);
}

// The three products are written out in one step. At y = a quarter turn the first row is (0, 0,
// -1) and the others depend only on x - z, so different x and z can give the same matrix.
void Mtx_Euler(Mtx_t* m, float x, float y, float z) {
    const float cx = std::cos(x), sx = std::sin(x);
    const float cy = std::cos(y), sy = std::sin(y);
    const float cz = std::cos(z), sz = std::sin(z);
    const float r[3][3] = {
        {cy * cz, cy * sz, -sy},
        {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy},
        {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy},
    };
    SetRotation(m, r);
}

// The offsets pass through the upper rows, so scale counts: with a first row of (0, 2, 0, 0), x =
// 3 adds 6 to the y translation.
void Mtx_Translate(Mtx_t* m, float x, float y, float z) {
    for (int c = 0; c < 4; c++)
        m->m[3][c] += x * m->m[0][c] + y * m->m[1][c] + z * m->m[2][c];
}

void Mtx_MulV(const Mtx_t* m, const V_t* p, V_t* out) {
    const V_t v = *p;
    const float(*a)[4] = m->m;
    out->x = v.x * a[0][0] + v.y * a[1][0] + v.z * a[2][0] + a[3][0];
    out->y = v.x * a[0][1] + v.y * a[1][1] + v.z * a[2][1] + a[3][1];
    out->z = v.x * a[0][2] + v.y * a[1][2] + v.z * a[2][2] + a[3][2];
}

// Leaves out the translation, as directions need.
void Mtx_MulV3(const Mtx_t* m, const V_t* v3, V_t* out) {
    const V_t v = *v3;
    const float(*a)[4] = m->m;
    out->x = v.x * a[0][0] + v.y * a[1][0] + v.z * a[2][0];
    out->y = v.x * a[0][1] + v.y * a[1][1] + v.z * a[2][1];
    out->z = v.x * a[0][2] + v.y * a[1][2] + v.z * a[2][2];
}

// Multiplies by the transpose of the 3x3 part, which for a pure rotation undoes Mtx_MulV3.
void Mtx_VMul3(const Mtx_t* m, const V_t* v3, V_t* out) {
    const V_t v = *v3;
    const float(*a)[4] = m->m;
    out->x = a[0][0] * v.x + a[0][1] * v.y + a[0][2] * v.z;
    out->y = a[1][0] * v.x + a[1][1] * v.y + a[1][2] * v.z;
    out->z = a[2][0] * v.x + a[2][1] * v.y + a[2][2] * v.z;
}

// An input w of 1 adds the fourth row in full and 0 drops it. The resulting w is stored without
// dividing by it.
void Mtx_MulV4(const Mtx_t* m, const float* in4, float* out4) {
    const float v[4] = {in4[0], in4[1], in4[2], in4[3]};
    for (int c = 0; c < 4; c++)
        out4[c] = v[0] * m->m[0][c] + v[1] * m->m[1][c] + v[2] * m->m[2][c] + v[3] * m->m[3][c];
}

// Fills r with the transposed cofactors, then divides by the determinant. A uniform scale of 2
// gives cofactors of 4 and a determinant of 8, hence 0.5 on the diagonal. The fourth column of m
// is ignored.
void Mtx_Inverse(Mtx_t* out, const Mtx_t* m) {
    const float(*a)[4] = m->m;
    float r[3][3];
    r[0][0] = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    r[0][1] = a[0][2] * a[2][1] - a[0][1] * a[2][2];
    r[0][2] = a[0][1] * a[1][2] - a[0][2] * a[1][1];
    r[1][0] = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    r[1][1] = a[0][0] * a[2][2] - a[0][2] * a[2][0];
    r[1][2] = a[0][2] * a[1][0] - a[0][0] * a[1][2];
    r[2][0] = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    r[2][1] = a[0][1] * a[2][0] - a[0][0] * a[2][1];
    r[2][2] = a[0][0] * a[1][1] - a[0][1] * a[1][0];
    const float det = a[0][0] * r[0][0] + a[0][1] * r[1][0] + a[0][2] * r[2][0];
    // Only an exact zero takes the fixed factor; the result is then no true inverse.
    const float k = det == 0.0f ? 10000000.0f : 1.0f / det;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i][j] *= k;
    // Saved before SetRotation, which clears the translation when out is m. The inverse moves by
    // -t times the inverted 3x3 part.
    const float tx = a[3][0], ty = a[3][1], tz = a[3][2];
    SetRotation(out, r);
    for (int c = 0; c < 3; c++)
        out->m[3][c] = -(tx * r[0][c] + ty * r[1][c] + tz * r[2][c]);
}

// Transposes instead of dividing, which holds only for perpendicular rows of unit length. A scale
// of 2 would stay 2 instead of becoming 0.5.
void Mtx_FastInverse(Mtx_t* out, const Mtx_t* m) {
    const float(*a)[4] = m->m;
    const float r[3][3] = {
        {a[0][0], a[1][0], a[2][0]},
        {a[0][1], a[1][1], a[2][1]},
        {a[0][2], a[1][2], a[2][2]},
    };
    const float t[3] = {a[3][0], a[3][1], a[3][2]};
    float nt[3];
    // Each component is minus the dot product of the old translation with one row of m, taken
    // before out is written.
    for (int i = 0; i < 3; i++)
        nt[i] = -(t[0] * a[i][0] + t[1] * a[i][1] + t[2] * a[i][2]);
    SetRotation(out, r);
    SetRow(out->m[3], nt[0], nt[1], nt[2], 1.0f);
}
