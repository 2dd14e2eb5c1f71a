// Host replacement of the console's audio interface, DSP voices and mixer: the shutdown calls
// made before reset and power-off. Sound output itself belongs to the sound kit layer.
#pragma once

void AIReset();
void AXQuit();
void MIXQuit();
bool AXHost_IsRunning();
// The mixer's output compressor: 0 off, 1 on. Recorded only; the sound kit mixes on the host.
void AXSetCompressor(unsigned int on);
