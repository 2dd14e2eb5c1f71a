// The stream manager over a temporary disc, with the file database beside it: data sets are loaded
// into the database (their elements are then served to the stream entries without a disc read) and
// stream files are registered with the manager. Frames run the manager's update and the jobs.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/dataset.h"
#include "host/os/types.h"
#include "tests/support/temp_disc.h"

class StreamEnv {
  public:
    // Starts the disc layers, the stream manager (default sizes) and the database.
    StreamEnv();
    // Flushes the database, destroys the stream manager and the disc layers.
    ~StreamEnv();
    StreamEnv(const StreamEnv&) = delete;
    StreamEnv& operator=(const StreamEnv&) = delete;

    // Writes `name`.wii and loads it as a data set (group 20); null when it failed.
    Dataset* LoadDataset(const std::string& name, const std::vector<u8>& bytes);
    // Writes `name`.wii and registers it as a stream file of the type; 1 when registered.
    int AddStreamFile(int type, const std::string& name, const std::vector<u8>& bytes, int priority = 100);
    // One frame: the stream manager's update and the jobs.
    void Frame(float dt = 1.0f / 60);
    // Frames until pred holds (false after many frames).
    bool RunUntil(const std::function<bool()>& pred);
    // Frames until the stream manager is idle and every stream file's index is ready.
    bool Settle();

    TempDisc disc;
};
