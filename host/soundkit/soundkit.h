// Sound kit over OpenAL Soft and libsndfile: everything the engine calls (docs/sound-kit.md).
#pragma once
#include "host/soundkit/fmod_event.h"
#include "host/soundkit/fmod_system.h"
#include "host/soundkit/fmod_types.h"
