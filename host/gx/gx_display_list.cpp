// GXCallDisplayList: runs a list of GX commands (see docs/gx-display-lists.md). The whole list is
// checked against the current vertex descriptor before anything is drawn; a list that does not
// fit (unknown opcode, a draw running past the end) is refused with a report.
#include "host/gx/gx_internal.h"
#include "host/os/call_log.h"
#include "host/os/os.h"

namespace {
// Walks the list; with draw set, draws each primitive. Answers false (after a report) when the
// bytes do not form a valid list under the current descriptor.
bool Walk(const u8* list, u32 nbytes, bool draw) {
    u32 pos = 0;
    while (pos < nbytes) {
        u8 op = list[pos];
        if (op == GX_NOP || op == GX_CMD_INVL_VC) {
            ++pos;
            continue;
        }
        if (!GXGeometry_IsDrawOpcode(op)) {
            OSReport("GXCallDisplayList: unknown command 0x%02X at byte %u of %u; the list is refused\n", op,
                     pos, nbytes);
            return false;
        }
        if (nbytes - pos < 3) {
            OSReport("GXCallDisplayList: draw at byte %u has no vertex count; the list is refused\n", pos);
            return false;
        }
        u32 count = (u32)list[pos + 1] << 8 | list[pos + 2];
        u32 fmt = op & 7;
        u32 vsize = GXGeometry_VertexSize(fmt);
        u64 need = (u64)count * vsize;
        if (count > 0 && vsize == 0) {
            OSReport(
                "GXCallDisplayList: draw at byte %u with no attributes in the vertex descriptor; the list is "
                "refused\n",
                pos);
            return false;
        }
        if (need > nbytes - pos - 3) {
            OSReport(
                "GXCallDisplayList: draw at byte %u needs %llu bytes for %u vertices of %u bytes, %u remain; "
                "the list is refused\n",
                pos, (unsigned long long)need, count, vsize, nbytes - pos - 3);
            return false;
        }
        if (draw) GXGeometry_Draw(op & 0xF8, fmt, count, list + pos + 3, (size_t)need);
        pos += 3 + (u32)need;
    }
    return true;
}
} // namespace

void GXCallDisplayList(const void* list, u32 nbytes) {
    GX_LOG("GXCallDisplayList(%u)", nbytes);
    if (!list || nbytes == 0) return;
    const u8* bytes = static_cast<const u8*>(list);
    if (!Walk(bytes, nbytes, false)) {
        GXStats_CountRefusedList();
        return;
    }
    GXFifo_Write(8);
    Walk(bytes, nbytes, true);
}
