/*
 * Runs the streaming stack on one thread, over a temporary disc. The constructor brings the layers
 * up from the disc to the database, and the destructor takes them down from the database first. In
 * between nothing advances by itself: Frame makes one step, and RunUntil, Settle and LoadDataset
 * repeat it until their condition holds.
 */
#include "tests/support/stream_env.h"

#include "core/files/cdvd.h"
#include "core/files/content_mgr.h"
#include "core/files/database.h"
#include "core/files/file.h"
#include "core/job.h"
#include "core/stream/iop_streamer.h"
#include "core/stream/stream_mgr.h"
#include "host/dvd/dvd.h"

StreamEnv::StreamEnv() {
    disc.Mount();
    DVDHost_ResetHooks();
    ContentMgr::Create();
    CFile::Create();
    // A streamer that is already there goes first, so this one starts with the sizes given here.
    if (streamIsCreated()) streamDestroy();
    streamHost_SetManualThreads(true);
    streamCreateEx(400, 16, 1, 0);
    CDVD_Create(1, 0);
    StreamMgr::Create(4096, 1024, aDataInfo);
    DB_New(Dataset_Fixup, Dataset_Fixdown);
}

StreamEnv::~StreamEnv() {
    DB_Delete();
    StreamMgr::Destroy();
    if (streamIsCreated()) streamDestroy();
    streamHost_SetManualThreads(false);
    CFile::Destroy();
    ContentMgr::Destroy();
    DVDHost_ResetHooks();
}

void StreamEnv::Frame(float dt) {
    StreamMgr::Update(dt);
    JobLib_ExecuteUpdateJobs(dt);
    // The disc threads' passes, run here in manual mode.
    streamHost_RunRequestThread();
    // Each disc pass that returns true is followed by another request pass; the first false ends
    // the frame.
    while (streamHost_RunDiscThread())
        streamHost_RunRequestThread();
}

bool StreamEnv::RunUntil(const std::function<bool()>& pred) {
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        Frame();
    }
    // The last look counts the effect of the 2000th frame, about 33 seconds of game time at the
    // default step.
    return pred();
}

bool StreamEnv::Settle() {
    // A few frames first: the manager's update starts the files' index reads only from its second.
    for (int i = 0; i < 3; ++i)
        Frame();
    return RunUntil([] { return StreamMgr::isReady() && StreamMgr::isIdle() && DB_Pending() == 0; });
}

Dataset* StreamEnv::LoadDataset(const std::string& name, const std::vector<u8>& bytes) {
    disc.Write(name + ".wii", bytes);
    // Mounted again because Mount writes the digests from the files present, and the new one must
    // be among them.
    disc.Mount();
    struct Done {
        int code = 0;
        Dataset* ds = nullptr;
    } done;
    DB_QFile(
        20, name.c_str(),
        [](Database*, void* data, unsigned, void* user, int code) {
            auto* d = static_cast<Done*>(user);
            d->code = code;
            d->ds = static_cast<Dataset*>(data);
        },
        &done);
    // The code stays 0 until the callback has run, so an empty queue alone does not end the wait.
    RunUntil([&] { return done.code != 0 && DB_Pending() == 0; });
    return done.code == DB_LOADED ? done.ds : nullptr;
}

int StreamEnv::AddStreamFile(int type, const std::string& name, const std::vector<u8>& bytes, int priority) {
    disc.Write(name + ".wii", bytes);
    disc.Mount();
    return StreamMgr::AddStreamFile(type, name.c_str(), priority);
}
