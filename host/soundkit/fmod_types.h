// Sound kit: result codes, mode bits, constants and the plain records its calls take
// (docs/sound-kit.md). The numbering is the one the engine relies on.
#pragma once
#include <cstddef>

#include "host/os/types.h"

namespace FMOD {
class System;
class Sound;
class Channel;
class ChannelGroup;
class EventSystem;
class EventProject;
class EventGroup;
class EventCategory;
class Event;
class EventParameter;
} // namespace FMOD

enum FMOD_RESULT {
    FMOD_OK = 0,
    FMOD_ERR_FILE_BAD = 19,          // a file the kit cannot use (bad header, counts, offsets)
    FMOD_ERR_FILE_DISKEJECTED = 21,  // the disc was taken out (or the drive cannot read it)
    FMOD_ERR_FILE_NOTFOUND = 23,     // no such file on the disc
    FMOD_ERR_FILE_UNWANTED = 24,     // the data would have to be read from the disc, and the caller forbade it
    FMOD_ERR_FORMAT = 25,            // sample data the decoder refuses
    FMOD_ERR_CHANNEL_ALLOC = 26,     // every channel is busy
    FMOD_ERR_INVALID_HANDLE = 36,    // the event or channel has ended (or the handle never was one)
    FMOD_ERR_INVALID_PARAM = 37,     // a bad argument (null out-pointer, index out of range, NaN)
    FMOD_ERR_MEMORY = 43,            // out of memory
    FMOD_ERR_NOTREADY = 56,          // a stream cannot give that yet: ask again later
    FMOD_ERR_OUTPUT_INIT = 60,       // the output device could not be opened
    FMOD_ERR_UNINITIALIZED = 80,     // init has not been called
    FMOD_ERR_EVENT_NOTFOUND = 84,    // no event, group, category or parameter of that id, index or name
    FMOD_ERR_EVENT_FAILED = 85,      // no instance of the event can be had now (all busy, or no sample data)
};

// Sound and channel modes (bit set).
typedef unsigned int FMOD_MODE;
enum : unsigned int {
    FMOD_DEFAULT = 0x0,
    FMOD_LOOP_OFF = 0x1,
    FMOD_LOOP_NORMAL = 0x2,
    FMOD_2D = 0x8,
    FMOD_3D = 0x10,
    FMOD_HARDWARE = 0x20,
    FMOD_SOFTWARE = 0x40,
    FMOD_CREATESTREAM = 0x80,
    FMOD_CREATESAMPLE = 0x100,
    FMOD_CREATECOMPRESSEDSAMPLE = 0x200,
    FMOD_NONBLOCKING = 0x10000,
    FMOD_IGNORETAGS = 0x2000000,
    FMOD_LOWMEM = 0x8000000,
    FMOD_OPENMEMORY_POINT = 0x10000000, // the name argument is the data itself; the caller keeps it alive
};

// Event lookup modes (bit set). Other bits are accepted and change nothing.
typedef unsigned int FMOD_EVENT_MODE;
enum : unsigned int {
    FMOD_EVENT_DEFAULT = 0x0,
    FMOD_EVENT_NONBLOCKING = 0x1,        // a real instance; its sample data may still be on its way
    FMOD_EVENT_ERROR_ON_DISKACCESS = 0x2, // fail (FMOD_ERR_FILE_UNWANTED) rather than read from the disc
    FMOD_EVENT_INFOONLY = 0x4,           // the event's shared information handle: never plays
};

// Event states (bit set).
typedef unsigned int FMOD_EVENT_STATE;
enum : unsigned int {
    FMOD_EVENT_STATE_READY = 0x1,
    FMOD_EVENT_STATE_LOADING = 0x2,
    FMOD_EVENT_STATE_ERROR = 0x4,
    FMOD_EVENT_STATE_PLAYING = 0x8,
    FMOD_EVENT_STATE_CHANNELSACTIVE = 0x10,
    FMOD_EVENT_STATE_INFOONLY = 0x20,
};

// Event properties by index.
enum FMOD_EVENT_PROPERTY {
    FMOD_EVENTPROPERTY_MODE = 14,    // int: FMOD_2D or FMOD_3D
    FMOD_EVENTPROPERTY_ONESHOT = 35, // int: 1 when the event ends by itself
};

// Event data kinds for loadEventData/freeEventData.
enum FMOD_EVENT_RESOURCE {
    FMOD_EVENT_RESOURCE_STREAMS_AND_SAMPLES = 0,
    FMOD_EVENT_RESOURCE_STREAMS = 1,
    FMOD_EVENT_RESOURCE_SAMPLES = 2,
};

enum FMOD_OPENSTATE {
    FMOD_OPENSTATE_READY = 0,
    FMOD_OPENSTATE_LOADING = 1,
    FMOD_OPENSTATE_ERROR = 2,
    FMOD_OPENSTATE_CONNECTING = 3,
    FMOD_OPENSTATE_BUFFERING = 4,
    FMOD_OPENSTATE_SEEKING = 5,
    FMOD_OPENSTATE_STREAMING = 6,
};

enum FMOD_SPEAKERMODE {
    FMOD_SPEAKERMODE_RAW = 0,
    FMOD_SPEAKERMODE_MONO = 1,
    FMOD_SPEAKERMODE_STEREO = 2,
    FMOD_SPEAKERMODE_PROLOGIC = 7, // mixed as stereo on the host
};

typedef unsigned int FMOD_TIMEUNIT;
enum : unsigned int {
    FMOD_TIMEUNIT_MS = 0x1,
    FMOD_TIMEUNIT_PCM = 0x2,
    FMOD_TIMEUNIT_PCMBYTES = 0x4,
    FMOD_TIMEUNIT_RAWBYTES = 0x8,
};

typedef unsigned int FMOD_INITFLAGS;
typedef unsigned int FMOD_EVENT_INITFLAGS;

// playSound's channel index: any free channel.
typedef int FMOD_CHANNELINDEX;
enum : int { FMOD_CHANNEL_FREE = -1 };

// Positions, velocities and directions: three floats, the layout of the engine's V_t. World
// coordinates are right-handed (x right, y up, z toward the viewer), in the engine's units.
struct FMOD_VECTOR {
    float x, y, z;
};
static_assert(sizeof(FMOD_VECTOR) == 12);

// Extra information for createSound/createStream. The record is 112 bytes; a caller sets cbsize
// and leaves the fields it does not use at zero.
struct FMOD_CREATESOUNDEXINFO {
    int cbsize;                 // 0: sizeof, 112
    unsigned int length;        // 4: bytes of data for FMOD_OPENMEMORY_POINT
    unsigned int fileoffset;    // 8
    int numchannels;            // 12
    int defaultfrequency;       // 16
    int format;                 // 20
    unsigned int decodebuffersize; // 24
    int initialsubsound;        // 28: the sub-sound a stream gets ready first
    int numsubsounds;           // 32
    u32 reserved[19];           // 36: the rest of the record, unused on the host
};
static_assert(sizeof(FMOD_CREATESOUNDEXINFO) == 112);
static_assert(offsetof(FMOD_CREATESOUNDEXINFO, initialsubsound) == 28);

// Load information for EventSystem::load: 24 bytes. With loadfrommemory_length non-zero, load's
// first argument is the project image itself, of that many bytes.
struct FMOD_EVENT_LOADINFO {
    unsigned int size;                  // 0: sizeof, 24
    u32 encryptionkey;                  // 4: unused (the host's projects are not encrypted)
    float sounddefentrylimit;           // 8
    unsigned int loadfrommemory_length; // 12
    u32 override_category_vals;         // 16
    u32 reserved;                       // 20
};
static_assert(sizeof(FMOD_EVENT_LOADINFO) == 24);
