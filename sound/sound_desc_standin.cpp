/*
 * Supplies an empty SoundDesc_Register, so calling it registers no descriptor types.
 */
#include "sound/sound_desc.h"

namespace Cinder::Sound {
void SoundDesc_Register() {}
} // namespace Cinder::Sound
