/*
 * Drives the job library by hand, one execute call per frame, and checks what ran. Jobs made by
 * NamedJob carry a name in their user data, the recording functions append it to gRan, and tests
 * compare that vector with the expected order; others read ticks, time or a heap's used bytes. The
 * library, clock and idle state are global, so the fixture resets them around a test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/heap.h"
#include "core/job.h"
#include "host/os/os.h"
#include "platform/game_state.h"

namespace {
std::vector<std::string> gRan;

class JobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        JobLib_Flush();
        gRan.clear();
        GameState::SetIdleForTest(true);
    }
    void TearDown() override {
        JobLib_Flush();
        OSHost_SetTestClock(false);
        GameState::SetIdleForTest(true);
    }
};

// Each job's user data holds its name.
Job* NamedJob(JobFunc run, const char* name, s32 priority = kJobDefaultPriority) {
    Job* j = Job__New(run, 16);
    std::snprintf(static_cast<char*>(j->user), 16, "%s", name);
    if (priority != kJobDefaultPriority) {
        // Re-sort: take it out and add it again with its priority.
        Node_Remove(&j->node);
        // Set while the node is out of the list, because JobMgr_Add chooses the place by priority.
        // Within a running job the re-added node still lands among that job's children.
        j->priority = priority;
        JobMgr_Add(JobLib_pActiveMgr, j);
    }
    return j;
}

void Record(Job*, void* user) { gRan.push_back(static_cast<const char*>(user)); }

void SpawnChildren(Job* job, void* user) {
    Record(job, user);
    // In an empty list head points at the tail word, whose next reads as null, so a null here
    // means no children yet and later frames add none.
    if (job->children.head->next) return; // once
    NamedJob(Record, "child-2000-a");
    NamedJob(Record, "child-1000", 1000);
    NamedJob(Record, "child-2000-b");
}

// Records first: the name is read from the job's own data, and gRan keeps a copy as a std::string.
void DeleteSelf(Job* job, void* user) {
    Record(job, user);
    Job_Delete(job);
}

void Spawn1AndRecord(Job* job, void* user) {
    Record(job, user);
    if (!job->children.head->next) NamedJob(Record, "grandchild");
}

// Moves the test clock on by 100 per run, so a tick count tells how many such runs it spans.
void AdvanceClock(Job* job, void* user) {
    OSHost_AdvanceTestClock(100);
    Record(job, user);
}

// Does nothing; the test reads the time from the job afterwards.
void RecordTime(Job*, void*) {}
} // namespace

TEST_F(JobTest, NewJobGoesAheadOfEqualPriorities) {
    NamedJob(Record, "first");
    NamedJob(Record, "second");
    NamedJob(Record, "late", 2500);
    NamedJob(Record, "early", 10);
    JobLib_ExecuteUpdateJobs(0.016f);
    EXPECT_EQ(gRan, (std::vector<std::string>{"early", "second", "first", "late"}));
}

TEST_F(JobTest, ChildrenRunAfterTheirParentInPriorityOrder) {
    NamedJob(SpawnChildren, "parent");
    NamedJob(Record, "other", 3000);
    JobLib_ExecuteUpdateJobs(0.016f);
    // Children created during the run execute in the same frame, right after the parent's function.
    EXPECT_EQ(gRan, (std::vector<std::string>{"parent", "child-1000", "child-2000-b", "child-2000-a", "other"}));
    gRan.clear();
    JobLib_ExecuteUpdateJobs(0.016f);
    EXPECT_EQ(gRan, (std::vector<std::string>{"parent", "child-1000", "child-2000-b", "child-2000-a", "other"}));
}

TEST_F(JobTest, SelfDeletingJobStopsItsChildrenAndIsUnlinked) {
    Job* j = NamedJob(Spawn1AndRecord, "doomed");
    NamedJob(Record, "after", 3000);
    JobLib_ExecuteUpdateJobs(0.016f); // creates the grandchild, which runs
    // The job already has a child when it deletes itself, so the missing "grandchild" shows that a
    // deleted job's children are skipped in that same frame.
    j->run = DeleteSelf;
    gRan.clear();
    JobLib_ExecuteUpdateJobs(0.016f);
    EXPECT_EQ(gRan, (std::vector<std::string>{"doomed", "after"}));
    gRan.clear();
    JobLib_ExecuteUpdateJobs(0.016f);
    EXPECT_EQ(gRan, (std::vector<std::string>{"after"}));
}

TEST_F(JobTest, HoldAndSleepFlags) {
    Job* parent = NamedJob(Spawn1AndRecord, "parent");
    JobLib_ExecuteUpdateJobs(0.1f);
    parent->flags |= JOB_HOLD_CHILDREN;
    gRan.clear();
    JobLib_ExecuteUpdateJobs(0.1f);
    EXPECT_EQ(gRan, (std::vector<std::string>{"parent"}));

    parent->flags &= ~JOB_HOLD_CHILDREN;
    parent->flags |= JOB_SLEEPING;
    // At 0.1 a frame, 0.25 goes to 0.15, then 0.05, and runs out in the third frame, which already
    // calls the function.
    parent->sleep = 0.25f;
    std::vector<std::vector<std::string>> frames;
    for (int i = 0; i < 3; ++i) {
        gRan.clear();
        JobLib_ExecuteUpdateJobs(0.1f);
        frames.push_back(gRan);
    }
    // Asleep for two frames (its children still run), awake in the third once the timer ran out.
    EXPECT_EQ(frames[0], (std::vector<std::string>{"grandchild"}));
    EXPECT_EQ(frames[1], (std::vector<std::string>{"grandchild"}));
    EXPECT_EQ(frames[2], (std::vector<std::string>{"parent", "grandchild"}));
    EXPECT_EQ(parent->flags & (JOB_SLEEPING | JOB_SLEEP_EXPIRED), JOB_SLEEP_EXPIRED);
    EXPECT_FLOAT_EQ(parent->sleep, 0.0f);
}

TEST_F(JobTest, TicksIncludeChildren) {
    OSHost_SetTestClock(true, 5000);
    Job* parent = Job__New(AdvanceClock, 16);
    std::snprintf(static_cast<char*>(parent->user), 16, "p");
    JobLib_ExecuteUpdateJobs(0.016f);
    // Second frame: the parent creates nothing; give it a child that also advances the clock.
    JobLib_pActiveMgr->current = parent;
    // With current set to the parent, the new job becomes its child, as if created inside the
    // parent's function; current is cleared again before the frame.
    Job* child = Job__New(AdvanceClock, 16);
    JobLib_pActiveMgr->current = nullptr;
    std::snprintf(static_cast<char*>(child->user), 16, "c");
    JobLib_ExecuteUpdateJobs(0.016f);
    EXPECT_EQ(child->ticks, 100u);
    // 100 of its own and 100 of the child. The first frame's 100 is not in it, or it would be 300:
    // ticks cover one run.
    EXPECT_EQ(parent->ticks, 200u);
    EXPECT_FLOAT_EQ(parent->time, 0.016f);
}

TEST_F(JobTest, RenderJobsGetTimeZero) {
    JobLib_ExecuteRenderJobs(0); // creates the managers
    // Job__New adds to the active manager, so it is switched for this one job and put back before
    // the frames run.
    JobLib_pActiveMgr = JobLib_pRenderMgr;
    Job* r = Job__New(RecordTime, 0);
    JobLib_pActiveMgr = JobLib_pUpdateMgr;
    JobLib_ExecuteUpdateJobs(0.5f);
    JobLib_ExecuteRenderJobs(0);
    EXPECT_EQ(r->time, 0.0f);
    EXPECT_EQ(r->user, nullptr);
}

TEST_F(JobTest, MemDelayFreesInTheThirdIdleRun) {
    alignas(32) static u8 arena[64 * 1024];
    Heap* heap = Heap_NewInPlace(arena, sizeof arena, "MemDelay Test");
    Job__New(MemDelay_New, 0);
    JobLib_ExecuteUpdateJobs(0.016f); // first run creates the lists

    // While the heap is pushed the block comes from it, so its used count shows when the block is
    // freed; the null call pops it.
    Mem_SetHeap(heap);
    void* p = _Mem_AllocAlign(256, ALIGN_32);
    Mem_SetHeap(nullptr);
    ASSERT_NE(p, nullptr);
    u32 usedWithBlock = heap->used;
    MemDelay_Free(p);

    GameState::SetIdleForTest(false);
    for (int i = 0; i < 5; ++i) JobLib_ExecuteUpdateJobs(0.016f); // busy frames do not count
    GameState::SetIdleForTest(true);
    JobLib_ExecuteUpdateJobs(0.016f);
    JobLib_ExecuteUpdateJobs(0.016f);
    EXPECT_EQ(heap->used, usedWithBlock) << "freed before two whole idle frames passed";
    JobLib_ExecuteUpdateJobs(0.016f);
    EXPECT_LT(heap->used, usedWithBlock);
    JobLib_Flush();
    Heap_Delete(heap);
}

// A hand-over before the job exists is kept, not dropped: the block is freed in the third idle run of the
// job once it runs.
TEST_F(JobTest, MemDelayKeepsWhatIsHandedOverBeforeTheJobExists) {
    alignas(32) static u8 arena[64 * 1024];
    Heap* heap = Heap_NewInPlace(arena, sizeof arena, "MemDelay Early");
    Mem_SetHeap(heap);
    void* p = _Mem_AllocAlign(256, ALIGN_32);
    Mem_SetHeap(nullptr);
    ASSERT_NE(p, nullptr);
    const u32 usedWithBlock = heap->used;
    MemDelay_Free(p);
    EXPECT_EQ(heap->used, usedWithBlock);

    GameState::SetIdleForTest(true);
    Job__New(MemDelay_New, 0);
    JobLib_ExecuteUpdateJobs(0.016f); // the first run takes over the waiting pointer
    JobLib_ExecuteUpdateJobs(0.016f);
    JobLib_ExecuteUpdateJobs(0.016f);
    // The run that took the pointer over does not count: the two idle runs after it leave the
    // block alone, and the next one, the fourth in all, frees it.
    EXPECT_EQ(heap->used, usedWithBlock);
    JobLib_ExecuteUpdateJobs(0.016f);
    EXPECT_LT(heap->used, usedWithBlock);
    JobLib_Flush();
    Heap_Delete(heap);
}
