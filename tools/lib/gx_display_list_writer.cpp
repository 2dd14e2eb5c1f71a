/*
 * Builds a GX display list as big-endian bytes. The layout fixes which attributes a vertex has;
 * between Begin and End the caller gives each of them in turn through Index or Values, and
 * NextAttr tracks the place within the vertex and the vertices left. Mistakes do not throw: Fail
 * records them in mError.
 */
#include "tools/lib/gx_display_list_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/gx/gx_enum.h"

namespace {
u32 CompBytes(u32 t) {
    switch (t) {
    case GX_U8:
    case GX_S8:
        return 1;
    case GX_U16:
    case GX_S16:
        return 2;
    default:
        return 4;
    }
}

// How many values a caller must pass for an attribute given directly. A normal has 3, or 9 when it
// carries binormal and tangent as well.
u32 Components(const GxDlAttrW& a) {
    if (a.attr <= GX_VA_TEX7MTXIDX) return 1;
    if (a.attr == GX_VA_POS) return a.cnt == GX_POS_XY ? 2 : 3;
    if (a.attr == GX_VA_NRM) return a.cnt == GX_NRM_XYZ ? 3 : 9;
    if (a.attr == GX_VA_CLR0 || a.attr == GX_VA_CLR1) return a.cnt == GX_CLR_RGB ? 3 : 4;
    return a.cnt == GX_TEX_S ? 1 : 2;
}

// The order of the tests matters: matrix indices take one byte whatever their type, an index has
// its own width whatever it points to, and colours are sized by packed format rather than per
// component. What remains is count times size: a direct XYZ position in GX_S16 takes 3 * 2 = 6
// bytes, but 1 as GX_INDEX8.
u32 AttrBytes(const GxDlAttrW& a) {
    if (a.attr <= GX_VA_TEX7MTXIDX) return 1;
    if (a.type == GX_INDEX8) return 1;
    if (a.type == GX_INDEX16) return 2;
    if (a.attr == GX_VA_CLR0 || a.attr == GX_VA_CLR1) {
        switch (a.compType) {
        case GX_RGB565:
        case GX_RGBA4:
            return 2;
        case GX_RGB8:
        case GX_RGBA6:
            return 3;
        default:
            return 4;
        }
    }
    return Components(a) * CompBytes(a.compType);
}

// Rounds to the nearest step and saturates instead of wrapping: 2.5 at scale 16384 is 40960, which
// a signed 16-bit target holds as 32767.
long Fixed(double v, double scale, long lo, long hi) {
    return std::clamp(std::lround(v * scale), lo, hi);
}
} // namespace

GxDisplayListWriter::GxDisplayListWriter(std::vector<GxDlAttrW> layout) : mLayout(std::move(layout)) {
    // The hardware reads a vertex's attributes in ascending order, so callers must supply them in
    // that order too, whatever order the layout was given in.
    std::sort(mLayout.begin(), mLayout.end(),
              [](const GxDlAttrW& a, const GxDlAttrW& b) { return a.attr < b.attr; });
    for (const GxDlAttrW& a : mLayout)
        if (a.attr > GX_VA_TEX7 || a.type == GX_NONE || a.type > GX_INDEX16)
            Fail("unusable attribute in the layout");
}

void GxDisplayListWriter::Fail(const std::string& what) {
    // Keeps the first message, since later ones are often just consequences of it.
    if (mError.empty()) mError = what;
}

u32 GxDisplayListWriter::VertexSize() const {
    u32 n = 0;
    for (const GxDlAttrW& a : mLayout)
        n += AttrBytes(a);
    return n;
}

void GxDisplayListWriter::Put16(u32 v) {
    mBytes.push_back((u8)(v >> 8));
    mBytes.push_back((u8)v);
}

void GxDisplayListWriter::Begin(u32 primitive, u32 vtxFmt, u16 vertexCount) {
    if (mOpen) Fail("Begin inside a draw");
    if ((primitive & 7) != 0 || primitive < GX_QUADS || primitive > GX_POINTS || vtxFmt > 7)
        Fail("bad primitive");
    // The low three bits of a primitive code are free for the vertex format: GX_TRIANGLES (0x90)
    // with format 1 gives 0x91.
    mBytes.push_back((u8)(primitive | vtxFmt));
    Put16(vertexCount);
    mOpen = true;
    mVertsLeft = vertexCount;
    mAttr = 0;
}

void GxDisplayListWriter::NextAttr() {
    // After the last attribute it wraps to the next vertex: with 2 attributes and 3 vertices, the
    // sixth call brings mVertsLeft to 0.
    if (++mAttr == mLayout.size()) {
        mAttr = 0;
        --mVertsLeft;
    }
}

void GxDisplayListWriter::Index(u32 index) {
    if (!mOpen || mVertsLeft == 0 || mLayout.empty()) return Fail("vertex data outside a draw");
    const GxDlAttrW& a = mLayout[mAttr];
    if (a.type == GX_INDEX8) {
        // An oversized index is recorded as an error, but its low bits are still written and the
        // position advances, so the following data stays in step.
        if (index > 0xFF) Fail("index does not fit 8 bits");
        mBytes.push_back((u8)index);
    } else if (a.type == GX_INDEX16) {
        if (index > 0xFFFF) Fail("index does not fit 16 bits");
        Put16(index);
    } else {
        return Fail("index given for a direct attribute");
    }
    NextAttr();
}

void GxDisplayListWriter::Values(std::initializer_list<double> values) {
    if (!mOpen || mVertsLeft == 0 || mLayout.empty()) return Fail("vertex data outside a draw");
    const GxDlAttrW& a = mLayout[mAttr];
    // Matrix indices are let through whatever their type, as they are always values in the stream.
    if (a.type != GX_DIRECT && a.attr > GX_VA_TEX7MTXIDX)
        return Fail("direct data given for an indexed attribute");
    if (values.size() != Components(a)) return Fail("wrong number of values for an attribute");
    const double* v = values.begin();
    if (a.attr <= GX_VA_TEX7MTXIDX) {
        mBytes.push_back((u8)Fixed(v[0], 1, 0, 255));
    } else if (a.attr == GX_VA_CLR0 || a.attr == GX_VA_CLR1) {
        // Takes a channel from 0 to 255 and keeps its top bits; a channel not given, such as alpha
        // for an RGB colour, counts as 255. In RGB565, (255, 128, 0) becomes 31, 32 and 0, packed
        // as 0xFC00.
        auto ch = [&](int i, int bits) {
            long c = i < (int)values.size() ? Fixed(v[i], 1, 0, 255) : 255;
            return (u32)(c >> (8 - bits));
        };
        switch (a.compType) {
        case GX_RGB565:
            Put16(ch(0, 5) << 11 | ch(1, 6) << 5 | ch(2, 5));
            break;
        case GX_RGBA4:
            Put16(ch(0, 4) << 12 | ch(1, 4) << 8 | ch(2, 4) << 4 | ch(3, 4));
            break;
        case GX_RGBA6: {
            u32 p = ch(0, 6) << 18 | ch(1, 6) << 12 | ch(2, 6) << 6 | ch(3, 6);
            mBytes.push_back((u8)(p >> 16)), mBytes.push_back((u8)(p >> 8)), mBytes.push_back((u8)p);
            break;
        }
        case GX_RGB8:
            for (int i = 0; i < 3; ++i)
                mBytes.push_back((u8)ch(i, 8));
            break;
        case GX_RGBX8:
            for (int i = 0; i < 3; ++i)
                mBytes.push_back((u8)ch(i, 8));
            // A filler byte that brings the colour to the four bytes AttrBytes counts for it.
            mBytes.push_back(0);
            break;
        default:
            for (int i = 0; i < 4; ++i)
                mBytes.push_back((u8)ch(i, 8));
            break;
        }
    } else {
        // Normals have a fixed scale, 6 fraction bits in 8-bit types and 14 in 16-bit ones, and
        // ignore frac. Other attributes use 2^frac: with frac 8, 1.5 is stored as 384. Floats are
        // written unscaled.
        double scale = a.attr == GX_VA_NRM ? (a.compType == GX_S8 || a.compType == GX_U8 ? 64.0 : 16384.0)
                                           : std::ldexp(1.0, (int)a.frac);
        for (double x : values) {
            switch (a.compType) {
            case GX_U8:
                mBytes.push_back((u8)Fixed(x, scale, 0, 255));
                break;
            case GX_S8:
                mBytes.push_back((u8)(s8)Fixed(x, scale, -128, 127));
                break;
            case GX_U16:
                Put16((u32)Fixed(x, scale, 0, 65535));
                break;
            case GX_S16:
                Put16((u16)(s16)Fixed(x, scale, -32768, 32767));
                break;
            default: {
                float f = (float)x;
                u32 bits;
                // Copies the float's bit pattern, then writes the high half first: 1.0 becomes 3F
                // 80 00 00.
                std::memcpy(&bits, &f, 4);
                Put16(bits >> 16);
                Put16(bits & 0xFFFF);
                break;
            }
            }
        }
    }
    NextAttr();
}

void GxDisplayListWriter::End() {
    if (!mOpen) return Fail("End without Begin");
    // Both are zero exactly when the last vertex is complete. The draw is closed even on an error,
    // so a later Begin does not report it again.
    if (mVertsLeft != 0 || mAttr != 0) Fail("draw ended before all its vertices were written");
    mOpen = false;
}

void GxDisplayListWriter::Nop(u32 count) {
    if (mOpen) return Fail("NOP inside a draw");
    mBytes.insert(mBytes.end(), count, (u8)GX_NOP);
}

std::vector<u8> GxDisplayListWriter::Finish() const {
    std::vector<u8> out = mBytes;
    // Display lists are sized in units of 32 bytes, so the end is filled with no-operation
    // commands: 33 bytes become 64, while 32 stay 32. The padding goes on a copy, so writing can
    // continue afterwards.
    out.resize((out.size() + 31) & ~size_t(31), (u8)GX_NOP);
    return out;
}
