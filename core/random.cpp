#include "core/random.h"

#include "core/eng_math.h"
#include "host/os/os.h"

namespace {
constexpr unsigned kRecordedSeed = 0x5EED;
}

void BrixRand_Open() {
    eng::srand(OSHost_RecordedRun() ? kRecordedSeed : OSGetTick());
}
