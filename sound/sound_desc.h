// Descriptor types of this subsystem. Stand-in until the subsystem lands: the registrations add no
// types yet, so descriptors of these types are refused by the descriptor manager.
#pragma once

namespace Cinder::Sound {
void SoundDesc_Register();
} // namespace Cinder::Sound
