/*
 * Checks that singletons are built on first use and torn down in a fixed order. Instance() creates
 * the object and enters a tracker in a shared array sorted by longevity, and teardown empties that
 * array from its far end. The array and the log variables are shared by the tests, so each one
 * that creates managers first destroys whatever is left.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/singleton.h"

namespace {

namespace SL = Cinder::Private::SingletonLongevity;

std::string gLog;
int gConstructed = 0;
bool gPrint = false; // the exit test reads the order from stderr

// A managed type per id; its destructor logs the id.
template <int Id> struct Probe {
    Probe() { ++gConstructed; }
    ~Probe() {
        gLog += std::to_string(Id) + " ";
        if (gPrint) std::fprintf(stderr, "~%d ", Id);
    }
};

template <int Id, u32 L> using Mgr = Cinder::Singleton<Probe<Id>, L>;

// Reads the trackers from front to back, the reverse of the order in which they are destroyed.
std::vector<u32> Longevities() {
    std::vector<u32> v;
    for (u32 i = 0; i < SL::g_trackerArray.count; ++i)
        v.push_back(SL::g_trackerArray.data[i]->longevity);
    return v;
}

} // namespace

TEST(Singleton, TeardownRunsByLongevityThenLatestFirst) {
    SL::DestroyAllForTest();
    gLog.clear();
    gConstructed = 0;

    using First12 = Mgr<1, 12>;
    using Only3 = Mgr<2, 3>;
    Probe<1>* first12 = First12::Instance();
    Only3::Instance();
    Mgr<3, 12>::Instance();
    Mgr<4, 5>::Instance();
    EXPECT_EQ(First12::Instance(), first12);
    EXPECT_EQ(gConstructed, 4);
    EXPECT_EQ(Longevities(), (std::vector<u32>{3, 5, 12, 12}));
    EXPECT_EQ(SL::g_trackerArray.data[2]->longevity, 12u);

    EXPECT_EQ(SL::DestroyAllForTest(), 4);
    // Probe 3 was made after probe 1 with the same longevity of 12, so it goes first. Longevity 5
    // and then 3 follow.
    EXPECT_EQ(gLog, "3 1 4 2 ");
    EXPECT_EQ(First12::m_instance, nullptr);
    EXPECT_EQ(First12::m_isDestroyed, 1);
    EXPECT_EQ(Only3::m_isDestroyed, 1);

    // A spare at-exit call finds nothing to do.
    SL::AtExitFn();
    EXPECT_EQ(SL::g_trackerArray.count, 0u);

    // Used again after teardown, a manager is rebuilt.
    EXPECT_NE(Only3::Instance(), nullptr);
    EXPECT_EQ(gConstructed, 5);
    EXPECT_EQ(SL::DestroyAllForTest(), 1);
}

TEST(Singleton, ManyTrackersStaySorted) {
    SL::DestroyAllForTest();
    gLog.clear();
    // More than the first allocation of the array holds.
    Mgr<10, 7>::Instance();
    Mgr<11, 1>::Instance();
    Mgr<12, 9>::Instance();
    Mgr<13, 7>::Instance();
    Mgr<14, 0>::Instance();
    Mgr<15, 18>::Instance();
    Mgr<16, 13>::Instance();
    Mgr<17, 7>::Instance();
    Mgr<18, 2>::Instance();
    Mgr<19, 18>::Instance();
    EXPECT_EQ(Longevities(), (std::vector<u32>{0, 1, 2, 7, 7, 7, 9, 13, 18, 18}));
    SL::DestroyAllForTest();
    // Equal longevities run latest first: 19 before 15 for 18, then 17, 13, 10 for 7.
    EXPECT_EQ(gLog, "19 15 16 12 17 13 10 18 11 14 ");
}

namespace {
[[noreturn]] void CreateFourAndExit() {
    SL::DestroyAllForTest();
    // The log is lost with the process, so the destructors that run during std::exit report on
    // stderr instead.
    gPrint = true;
    Mgr<21, 12>::Instance();
    Mgr<22, 3>::Instance();
    Mgr<23, 12>::Instance();
    Mgr<24, 5>::Instance();
    std::exit(0);
}
} // namespace

TEST(SingletonDeathTest, ExitTearsDownInLongevityOrder) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    // The threadsafe style starts the child by running the test program afresh. The former style
    // is put back afterwards for other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CreateFourAndExit(), testing::ExitedWithCode(0), "~23 ~21 ~24 ~22");
    GTEST_FLAG_SET(death_test_style, style);
}
