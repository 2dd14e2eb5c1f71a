// libFuzzer target: a game image (the image area of a game save record) taken into a persistence
// store; what is taken is written again and must read back the same.
#include "fuzz/save_image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return SaveImageCheck(data, size, kGameImageSize);
}
