// Sound kit: the event system over the low-level system (docs/sound-kit.md). Call from the main
// thread only.
//
// An event project lists categories, event groups (each with the sample bank that holds its
// samples) and events. A group's event data is loaded from a bank handed in with preloadFSB or,
// when the mode allows, read from the media path. An event instance plays on one channel; its
// handle stays valid after it ends (getState: not playing) until the kit gives the instance to a
// new caller, after which calls on the old handle give FMOD_ERR_INVALID_HANDLE.
#pragma once
#include "host/soundkit/fmod_system.h"

namespace FMOD {

class EventSystem {
  public:
    // Opens the output (SoundKitHost_SetOutput) with maxChannels channels; flags are recorded.
    // A missing or failing device is reported and the kit goes on silent: init still gives FMOD_OK.
    FMOD_RESULT init(int maxChannels, FMOD_INITFLAGS flags, void* extraDriverData,
                     FMOD_EVENT_INITFLAGS eventFlags);
    FMOD_RESULT getSystemObject(System** system);
    // Once a frame: finished reads, stream states, fades, ended events and channels, volumes,
    // pause and 3D placement.
    FMOD_RESULT update();
    // Stops everything and frees every project, sound and group; the pointer is invalid after.
    FMOD_RESULT release();
    // Folder (with its trailing '/') in which projects look for their sample banks.
    FMOD_RESULT setMediaPath(const char* path);
    // Loads a project from the loadinfo->loadfrommemory_length bytes at nameOrData (copied: the
    // caller may free them once it returns); the game reads its projects itself, so a load
    // without that length gives FMOD_ERR_INVALID_PARAM. A damaged project is reported, naming it,
    // and refused (FMOD_ERR_FILE_BAD).
    FMOD_RESULT load(const void* nameOrData, FMOD_EVENT_LOADINFO* loadinfo, EventProject** project);
    // Registers a sample bank already open from memory under the name the projects ask for
    // (the media path and the bank's file name). sound null: reported and refused.
    FMOD_RESULT preloadFSB(const char* filename, int streamInstance, Sound* sound);
    FMOD_RESULT unloadFSB(const char* filename, int streamInstance);
    // Categories in the order the projects list them (the first project's order).
    FMOD_RESULT getCategoryByIndex(int index, EventCategory** category);
    FMOD_RESULT getNumCategories(int* count);

  protected:
    EventSystem() = default;
    ~EventSystem() = default;
};

class EventProject {
  public:
    FMOD_RESULT getGroupByIndex(int index, bool cacheEvents, EventGroup** group);
    FMOD_RESULT getNumGroups(int* count);
    // FMOD_EVENT_INFOONLY: the event's information handle (3D attributes set on it are what the
    // next instance starts with). Otherwise a free instance: FMOD_ERR_EVENT_FAILED when all of
    // the event's instances are busy or its group's sample data can be had from nowhere; with
    // FMOD_EVENT_ERROR_ON_DISKACCESS only when its group's data is loaded. On any failure *event
    // is null.
    FMOD_RESULT getEventByProjectID(unsigned int id, FMOD_EVENT_MODE mode, Event** event);
    FMOD_RESULT getName(char* name, int size);
    // Stops the project's events and frees it; its handles become invalid.
    FMOD_RESULT release();

  protected:
    EventProject() = default;
    ~EventProject() = default;
};

class EventGroup {
  public:
    // Loads the sample data of the group's events: from the bank given with preloadFSB, else
    // (unless mode has FMOD_EVENT_ERROR_ON_DISKACCESS) read from the media path.
    FMOD_RESULT loadEventData(FMOD_EVENT_RESOURCE resource, FMOD_EVENT_MODE mode);
    // event null: stops the group's instances and frees its data; else stops that instance only.
    FMOD_RESULT freeEventData(Event* event, bool waitUntilReady);
    FMOD_RESULT getState(FMOD_EVENT_STATE* state); // READY once its data is loaded
    FMOD_RESULT getNumEvents(int* count);
    FMOD_RESULT getName(char* name, int size);

  protected:
    EventGroup() = default;
    ~EventGroup() = default;
};

class EventCategory {
  public:
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    // Its channel group: one sub-group per playing event instance, holding its channel.
    FMOD_RESULT getChannelGroup(ChannelGroup** group);
    FMOD_RESULT getName(char* name, int size);

  protected:
    EventCategory() = default;
    ~EventCategory() = default;
};

class Event {
  public:
    FMOD_RESULT start();
    // immediate false: fades out over the event's fade-out time.
    FMOD_RESULT stop(bool immediate = false);
    // FMOD_ERR_FILE_DISKEJECTED while an instance that plays from the disc cannot read it.
    FMOD_RESULT getState(FMOD_EVENT_STATE* state);
    // Null arguments leave that attribute as it was.
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pos, const FMOD_VECTOR* vel,
                                const FMOD_VECTOR* orientation = nullptr);
    FMOD_RESULT get3DAttributes(FMOD_VECTOR* pos, FMOD_VECTOR* vel, FMOD_VECTOR* orientation);
    FMOD_RESULT getPropertyByIndex(int index, void* value, bool thisInstance = false);
    FMOD_RESULT getParameter(const char* name, EventParameter** parameter);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* paused);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT getChannelGroup(ChannelGroup** group);
    FMOD_RESULT getInfo(int* index, char** name);

  protected:
    Event() = default;
    ~Event() = default;
};

// A parameter of one event instance; invalid (FMOD_ERR_INVALID_HANDLE) once the instance is reused.
class EventParameter {
  public:
    FMOD_RESULT setValue(float value); // clamped to the range; NaN refused
    FMOD_RESULT getValue(float* value);
    FMOD_RESULT getRange(float* minimum, float* maximum);

  protected:
    EventParameter() = default;
    ~EventParameter() = default;
};

} // namespace FMOD

FMOD_RESULT FMOD_EventSystem_Create(FMOD::EventSystem** eventSystem);
