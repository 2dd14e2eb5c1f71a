// Physics kit internals: conversions between the kit's value types and Bullet's.
#pragma once
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include "host/physkit/hk_base.h"

// The fourth component is dropped here, and toHk sets it to 0, so a value kept in it does not
// survive a round trip.
inline btVector3 toBt(const hkVector4& v) {
    return btVector3(v(0), v(1), v(2));
}
inline hkVector4 toHk(const btVector3& v) {
    return hkVector4(v.x(), v.y(), v.z(), 0);
}
// Both sides keep x, y, z, w in that order; nothing is normalized.
inline btQuaternion toBt(const hkQuaternion& q) {
    return btQuaternion(q(0), q(1), q(2), q(3));
}
inline hkQuaternion toHk(const btQuaternion& q) {
    return hkQuaternion(q.x(), q.y(), q.z(), q.w());
}
// Bullet's constructor takes the elements row by row, while hkMatrix3 stores columns, so they are
// read by (row, column) rather than copied as a block.
inline btMatrix3x3 toBt(const hkMatrix3& m) {
    return btMatrix3x3(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2), m(2, 0), m(2, 1), m(2, 2));
}
inline btTransform toBt(const hkTransform& t) {
    return btTransform(toBt(t.m_rotation), toBt(t.m_translation));
}
inline hkTransform toHk(const btTransform& t) {
    hkTransform out;
    const btMatrix3x3& b = t.getBasis();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m_rotation(r, c) = b[r][c];
    out.m_translation = toHk(t.getOrigin());
    return out;
}
// False if a component is NaN or infinite.
inline bool finite3(const btVector3& v) {
    return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z());
}
