// Placeholder until the stream request layer lands.
#include "core/stream/iop_streamer.h"

int streamCreateEx(int, int, int, int) {
    return 0;
}
