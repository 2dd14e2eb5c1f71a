// Stream manager. Stand-in with the final entry points until world streaming lands.
#pragma once

class IopStreamer;

class StreamMgr {
  public:
    struct DataTypeInfo {
        unsigned count, size;
    };
    static DataTypeInfo aDataInfo[10];

    static void Create(unsigned blockHeapKB, unsigned cityKB, const DataTypeInfo* info);
    static void Destroy();
    static void Update(float dt);
    static void SetDVDErrorCB(void (*callback)(int, void*), void* user);
    // The manager's disc request list, or null while there is no stream manager.
    static IopStreamer* GetIopStreamer();
    // Stand-in control: the request list the stand-in manager owns (null: no manager).
    static void SetIopStreamer(IopStreamer* streamer);
};
