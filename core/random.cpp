#include "core/random.h"

#include "core/eng_math.h"
#include "host/os/os.h"

void BrixRand_Open() {
    eng::srand(OSGetTick());
}
