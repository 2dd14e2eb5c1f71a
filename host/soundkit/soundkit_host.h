// Sound kit: the host's side. The program picks the output and renders the loopback mix in step
// with its frames; tests inject disc faults and read back what was called (docs/sound-kit.md).
#pragma once
#include <string>

enum SoundKitOutput {
    SOUNDKIT_OUTPUT_LOOPBACK = 0, // rendered by SoundKitHost_Render (headless runs, tests): the default
    SOUNDKIT_OUTPUT_DEVICE = 1,   // the default audio device (window runs); mixes in real time
    SOUNDKIT_OUTPUT_NONE = 2,     // silent: sounds still start, play their length and end
};
// Before EventSystem::init. A device that cannot be opened is reported and the kit renders into
// nothing (time still advances with SoundKitHost_Render).
void SoundKitHost_SetOutput(SoundKitOutput output);
SoundKitOutput SoundKitHost_WantedOutput(); // what the next init opens
SoundKitOutput SoundKitHost_Output();       // what init opened
// The device to open for SOUNDKIT_OUTPUT_DEVICE (empty: the system's default).
void SoundKitHost_SetDeviceName(const char* name);
// Opens the chosen output's device and mixing context ahead of the kit, before the game's first
// frame (opening them costs about a tenth of a second); init takes them when they fit (the output,
// the channels of a loopback mix: 1 mono, else 2, the device's name), else opens its own. Nothing is
// reported here: a failure is met again, and reported, by init.
void SoundKitHost_Prepare(int channels);

// Mix rate of the loopback output (Hz).
constexpr int kSoundKitMixRate = 48000;

// Renders seconds of the mix (loopback and silent outputs; the device mixes by itself), in whole
// samples: the fractions carry over, so 60 calls of 1/60 s render exactly 48000 samples. The kit's
// clock (fades, event durations, stream progress) advances by the samples rendered. A device run
// ignores the call and follows the wall clock.
void SoundKitHost_Render(double seconds);
// The program renders the mix at the end of each pass, once the pass's disc reads are done (a fixed-step
// run): a disc read is then taken no sooner than the first update after the next render, so it comes in
// the same frame however quick the drive. Off (the default): a read is taken once it is done.
void SoundKitHost_SetRenderedEachPass(bool on);
// The stereo samples rendered so far (interleaved float frames are kept only while capturing).
long long SoundKitHost_RenderedFrames();

// Writes every rendered frame to a 16-bit stereo WAV file (--audio-out); append goes on after the
// frames a file of that form holds (a new file when it holds none). False with a message when the
// file cannot be made. The file holds the whole run (the event system's release and start again do
// not end it) and is complete after SoundKitHost_CloseAudioOut.
bool SoundKitHost_OpenAudioOut(const char* path, bool append, std::string* error);
void SoundKitHost_CloseAudioOut();

// Keeps the rendered frames in memory for tests (interleaved stereo floats); Take empties it.
void SoundKitHost_Capture(bool on);
void SoundKitHost_TakeCapture(float** frames, long long* count); // frames valid until the next call

// Fault injection and figures for tests.
// Forces FMOD_Wii_GetDriveStatus (-1: the disc layer's own status again).
void SoundKitHost_SetDriveStatus(int status);
// While on, streams and event data read from the disc report the disc ejected
// (FMOD_ERR_FILE_DISKEJECTED); reads under way wait until it is off.
void SoundKitHost_SetDiscEjected(bool on);
// While on, streams stay in FMOD_OPENSTATE_STREAMING, starving, with 10 % buffered.
void SoundKitHost_SetStreamStarving(bool on);
// While on, the kit answers as on a device: a sub-sound still being decoded reports
// FMOD_OPENSTATE_LOADING until an update takes its samples (a rendered mix waits for it instead).
void SoundKitHost_SetLoadingWhileDecoding(bool on);
// The next count project loads fail (FMOD_ERR_FILE_BAD) without a report.
void SoundKitHost_FailProjectLoads(int count);
// Volume, pause, frequency, 3D and remote-speaker calls go to the host call log
// (host/os/call_log.h) while it is enabled; this adds them to it.
void SoundKitHost_LogCalls(bool on);
// The kit's clock in seconds (rendered samples for loopback and silent outputs).
double SoundKitHost_Time();
// What a channel's output library source is doing, for tests: gain after groups, pitch and the
// position relative to its listener; false when the channel has ended.
struct SoundKitChannelMix {
    float gain;
    float pitch;
    float relative[3];
    bool paused;
    bool positional;
};
bool SoundKitHost_ChannelMix(int index, SoundKitChannelMix* out);
// Event instances started and not stopped (fading out counts as stopped), for tests.
int SoundKitHost_EventsPlaying();
// Messages the kit reported (bad files, device failures) since the last take.
std::string SoundKitHost_TakeReports();
// Sets everything above back to its default.
void SoundKitHost_ResetHooks();
