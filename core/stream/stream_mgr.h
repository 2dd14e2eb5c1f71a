// Stream manager. Stand-in with the final entry points until world streaming lands.
#pragma once

class IopStreamer;

class StreamMgr {
  public:
    static void Destroy();
    // The manager's disc request list, or null while there is no stream manager.
    static IopStreamer* GetIopStreamer();
    // Stand-in control: the request list the stand-in manager owns (null: no manager).
    static void SetIopStreamer(IopStreamer* streamer);
};
