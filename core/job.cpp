/*
 * Runs prioritised trees of timed jobs, one manager's tree per call. ExecuteList makes its manager
 * active, and Job__New links a new job into whichever manager is active: under the job running
 * there, or at the top level when none is. The manager's current pointer therefore decides
 * parentage, and it also tells ExecuteJob whether a job deleted itself during its own function.
 */
#include "core/job.h"

#include "core/heap.h"
#include "host/os/os.h"

JobMgr* JobLib_pUpdateMgr = nullptr;
JobMgr* JobLib_pRenderMgr = nullptr;
JobMgr* JobLib_pActiveMgr = nullptr;

namespace {
// Jobs are listed through their first field.
Job* NodeJob(Node_t* n) { return reinterpret_cast<Job*>(n); }

void CreateManagers() {
    if (!JobLib_pUpdateMgr) JobLib_pUpdateMgr = JobMgr_New();
    if (!JobLib_pRenderMgr) JobLib_pRenderMgr = JobMgr_New();
    // Jobs created before the first execution land in the update list.
    if (!JobLib_pActiveMgr) JobLib_pActiveMgr = JobLib_pUpdateMgr;
}

void ExecuteList(JobMgr* mgr, float dt) {
    // Stays set after the walk, so a job created between two executions joins the list that ran
    // last.
    JobLib_pActiveMgr = mgr;
    for (Node_t* n = List_First(&mgr->jobs); n;) {
        // Read before the run, because a job may delete itself and take its links with it.
        Node_t* next = Node_Next(n);
        JobLib_ExecuteJob(NodeJob(n), dt);
        n = next;
    }
}
} // namespace

JobMgr* JobMgr_New() {
    JobMgr* mgr = static_cast<JobMgr*>(_Mem_Alloc(sizeof(JobMgr)));
    if (!mgr) return nullptr;
    mgr->current = nullptr;
    List_Init(&mgr->jobs);
    return mgr;
}

void JobMgr_Delete(JobMgr* mgr) {
    if (!mgr) return;
    for (Node_t* n = List_First(&mgr->jobs); n;) {
        Node_t* next = Node_Next(n);
        Job_Delete(NodeJob(n));
        n = next;
    }
    Mem_Free(mgr);
}

// Lower priorities run first. Adding 2000 to 1000, 2000, 3000 puts the new job second. Changing a
// job's priority later does not move it.
void JobMgr_Add(JobMgr* mgr, Job* job) {
    List_t* list;
    if (mgr->current) {
        list = &mgr->current->children;
        job->parent = mgr->current;
    } else {
        list = &mgr->jobs;
        job->parent = nullptr;
    }
    // Ahead of the first job whose priority is greater or equal: a new job precedes its equals.
    for (Node_t* n = List_First(list); n; n = Node_Next(n)) {
        if (NodeJob(n)->priority >= job->priority) {
            Node_InsertBefore(n, &job->node);
            return;
        }
    }
    List_AddTail(list, &job->node);
}

Job* Job__New(JobFunc run, int userBytes) {
    CreateManagers();
    // The user block follows the record in the same allocation, so one free releases both.
    u32 recordSize = GetAlignedValue(sizeof(Job), ALIGN_16);
    u32 bytes = recordSize + (userBytes > 0 ? static_cast<u32>(userBytes) : 0);
    Job* job = static_cast<Job*>(_Mem_AllocAlign(bytes, ALIGN_64));
    if (!job) return nullptr;
    job->node.next = job->node.prev = nullptr;
    job->run = run;
    job->clean = nullptr;
    job->parent = nullptr;
    job->user = userBytes > 0 ? reinterpret_cast<char*>(job) + recordSize : nullptr;
    job->priority = kJobDefaultPriority;
    job->time = 0;
    job->sleep = 0;
    job->flags = 0;
    List_Init(&job->children);
    job->ticks = 0;
    JobMgr_Add(JobLib_pActiveMgr, job);
    return job;
}

void Job_Delete(Job* job) {
    if (!job) return;
    // This is the signal ExecuteJob tests after the job's function returns.
    if (JobLib_pActiveMgr && JobLib_pActiveMgr->current == job) JobLib_pActiveMgr->current = nullptr;
    // A null next link means the job is in no list.
    if (job->node.next) {
        Node_Remove(&job->node);
        job->parent = nullptr;
    }
    // Runs while the record, its user block and its children still exist.
    if (job->clean) job->clean(job, job->user);
    for (Node_t* n = List_First(&job->children); n;) {
        Node_t* next = Node_Next(n);
        Job_Delete(NodeJob(n));
        n = next;
    }
    Mem_Free(job);
}

// Runs a job and its children; returns the ticks spent (also stored in the job unless it
// deleted itself).
static u32 ExecuteJob(Job* job, float dt) {
    JobMgr* mgr = JobLib_pActiveMgr;
    mgr->current = job;
    job->time = dt;
    // With sleep 0.5 and dt 0.2 the values are 0.3, 0.1, then below zero: a job flagged
    // JOB_SLEEPING runs again on the third call. Its children run meanwhile, since sleep skips
    // only the job's own function.
    job->sleep -= dt;
    if (job->sleep <= 0) {
        job->sleep = 0;
        job->flags = (job->flags | JOB_SLEEP_EXPIRED) & ~JOB_SLEEPING;
    } else {
        job->flags &= ~JOB_SLEEP_EXPIRED;
    }
    OSTick start = OSGetTick();
    bool asleep = (job->flags & JOB_SLEEPING) && !(job->flags & JOB_SLEEP_EXPIRED);
    if (!asleep && job->run) job->run(job, job->user);
    u32 ticks = OSGetTick() - start;
    if (!mgr->current) return ticks; // the job deleted itself: its record is gone
    mgr->current = nullptr;
    if (!(job->flags & JOB_HOLD_CHILDREN)) {
        for (Node_t* n = List_First(&job->children); n;) {
            Node_t* next = Node_Next(n);
            ticks += ExecuteJob(NodeJob(n), dt);
            n = next;
        }
    }
    job->ticks = ticks;
    return ticks;
}

void JobLib_ExecuteJob(Job* job, float dt) { ExecuteJob(job, dt); }

void JobLib_ExecuteUpdateJobs(float dt) {
    CreateManagers();
    ExecuteList(JobLib_pUpdateMgr, dt);
}

void JobLib_ExecuteRenderJobs(float dt) {
    CreateManagers();
    ExecuteList(JobLib_pRenderMgr, dt);
}

void JobLib_Flush() {
    // Cleared so that CreateManagers picks the new update manager next time.
    JobLib_pActiveMgr = nullptr;
    JobMgr_Delete(JobLib_pUpdateMgr);
    JobMgr_Delete(JobLib_pRenderMgr);
    JobLib_pUpdateMgr = nullptr;
    JobLib_pRenderMgr = nullptr;
}
