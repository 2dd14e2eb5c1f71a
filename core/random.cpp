#include "core/random.h"

#include "core/eng_math.h"
#include "host/os/os.h"

namespace {
// the generator's own state at power-on
constexpr unsigned kRecordedSeed = 1;
}

void BrixRand_Open() {
    eng::srand(OSHost_RecordedRun() ? kRecordedSeed : OSGetTick());
}
