// libFuzzer target: a mission image (the image area of a mission save record) taken into a store.
#include "fuzz/save_image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return SaveImageCheck(data, size, kMissionImageSize);
}
