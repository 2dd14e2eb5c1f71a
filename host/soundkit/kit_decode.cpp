// Sound kit: sub-sounds decoded ahead on a worker thread. A long sound decoded in the kit's update
// took a frame of its own (a music track 7 to 40 ms); the worker decodes a copy of its bytes and
// the update hands what is done to the mixer. A sound wanted before the worker is done with it is
// waited for, or decoded on the spot if the worker has not begun it, so what is heard never depends
// on the worker's pace.
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "host/soundkit/kit_internal.h"

namespace soundkit {

namespace {
struct Job {
    Vec<unsigned char> bytes;
    SoundImpl* sound = nullptr; // null once the sound is gone
    bool begun = false, done = false;
    Decoded result;
};

struct Worker {
    std::mutex lock;
    std::condition_variable changed;
    Vec<Job*> jobs; // in the order queued: waiting, under way or done
    bool stop = false;
    std::thread thread;
};
Worker* sWorker = nullptr;
pid_t sWorkerPid = 0;
bool sNoThread = false; // a thread could not be made: sounds are decoded when used

// The worker, when this process has one (a child forked since has not: it decodes as sounds are used).
Worker* Live() {
    return sWorker && sWorkerPid == getpid() ? sWorker : nullptr;
}

void Run(Worker* w) {
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        Job* next = nullptr;
        for (Job* j : w->jobs)
            if (!j->begun) {
                next = j;
                break;
            }
        if (!next) {
            if (w->stop) return;
            w->changed.wait(hold);
            continue;
        }
        next->begun = true;
        hold.unlock();
        Decoded d = DecodeBytes(next->bytes.data(), unsigned(next->bytes.size()));
        hold.lock();
        next->result = d;
        next->done = true;
        w->changed.notify_all();
    }
}

Worker* Get() {
    if (sWorker || sNoThread) return Live();
    Worker* w = New<Worker>();
    if (!w) return nullptr;
    try {
        w->thread = std::thread(Run, w);
    } catch (const std::system_error&) {
        Delete(w);
        sNoThread = true;
        return nullptr;
    }
    sWorker = w;
    sWorkerPid = getpid();
    return w;
}

// Takes the job out of the list (the lock held).
void Unlist(Worker* w, Job* job) {
    for (size_t i = 0; i < w->jobs.size(); ++i)
        if (w->jobs[i] == job) {
            w->jobs.erase(w->jobs.begin() + long(i));
            return;
        }
}

Job* JobOf(Worker* w, const SoundImpl* sub) {
    for (Job* j : w->jobs)
        if (j->sound == sub) return j;
    return nullptr;
}

void Drop(Job* job) {
    std::free(job->result.samples);
    Delete(job);
}
} // namespace

bool Decoder_Queue(SoundImpl* sub) {
    if (sub->pcm.tried || sub->queued || !sub->parent) return true;
    const SoundImpl::Entry& e = sub->parent->entries[sub->index];
    if (e.length == 0) return true; // reported when the bank was read; silent when used
    Worker* w = Get();
    if (!w) return false;
    Job* job = New<Job>();
    if (!job) return false;
    job->bytes.assign(sub->parent->bytes + e.offset, sub->parent->bytes + e.offset + e.length);
    job->sound = sub;
    sub->queued = true;
    std::lock_guard<std::mutex> hold(w->lock);
    w->jobs.push_back(job);
    w->changed.notify_all();
    return true;
}

void Decoder_Collect() {
    Worker* w = Live();
    if (!w) return;
    Vec<Job*> done;
    {
        std::lock_guard<std::mutex> hold(w->lock);
        for (size_t i = 0; i < w->jobs.size();)
            if (w->jobs[i]->done) {
                done.push_back(w->jobs[i]);
                w->jobs.erase(w->jobs.begin() + long(i));
            } else {
                ++i;
            }
    }
    for (Job* job : done) {
        if (SoundImpl* sub = job->sound) {
            sub->queued = false;
            sub->Finish(job->result);
        }
        Drop(job);
    }
}

void Decoder_Wait(SoundImpl* sub) {
    Worker* w = Live();
    sub->queued = false;
    if (!w) return;
    std::unique_lock<std::mutex> hold(w->lock);
    Job* job = JobOf(w, sub);
    if (!job) return;
    if (!job->begun) { // not begun: decoded here rather than after the ones queued before it
        Unlist(w, job);
        hold.unlock();
        job->result = DecodeBytes(job->bytes.data(), unsigned(job->bytes.size()));
    } else {
        w->changed.wait(hold, [job] { return job->done; });
        Unlist(w, job);
        hold.unlock();
    }
    sub->Finish(job->result);
    Drop(job);
}

void Decoder_Forget(SoundImpl* sub) {
    Worker* w = Live();
    if (!sub->queued || !w) return;
    sub->queued = false;
    std::lock_guard<std::mutex> hold(w->lock);
    Job* job = JobOf(w, sub);
    if (!job) return;
    if (job->begun && !job->done) {
        job->sound = nullptr; // the worker finishes it; the next collection drops it
        return;
    }
    Unlist(w, job);
    Drop(job);
}

void Decoder_Stop() {
    Worker* w = Live();
    if (!w) return;
    {
        std::lock_guard<std::mutex> hold(w->lock);
        for (size_t i = 0; i < w->jobs.size();) // what has not begun is not wanted any more
            if (!w->jobs[i]->begun) {
                Drop(w->jobs[i]);
                w->jobs.erase(w->jobs.begin() + long(i));
            } else {
                ++i;
            }
        w->stop = true;
        w->changed.notify_all();
    }
    w->thread.join();
    for (Job* job : w->jobs) {
        if (job->sound) job->sound->queued = false;
        Drop(job);
    }
    sWorker = nullptr;
    Delete(w);
}

} // namespace soundkit
