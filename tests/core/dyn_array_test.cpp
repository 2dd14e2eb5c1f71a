/*
 * Checks a growable array of fixed-size elements through its C functions, reading the struct's
 * capacity and data directly to see when storage changes. MakeInts fills an array by repeated adds
 * and Values copies it back out for comparison. Each array belongs to an ArrayPtr, which calls
 * DynArray_Delete even when an ASSERT leaves the test early.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/dyn_array.h"

namespace {

struct ArrayDeleter {
    void operator()(DynArray* a) const { DynArray_Delete(a); }
};
using ArrayPtr = std::unique_ptr<DynArray, ArrayDeleter>;

ArrayPtr MakeInts(std::initializer_list<int> values) {
    ArrayPtr a(DynArray_New(sizeof(int)));
    for (int v : values)
        DynArray_Add(a.get(), &v);
    return a;
}

std::vector<int> Values(const DynArray* a) {
    std::vector<int> out;
    for (int i = 0; i < DynArray_NumElements(a); ++i)
        out.push_back(*static_cast<int*>(DynArray_Element(a, i)));
    return out;
}

} // namespace

TEST(DynArray, NewArrayIsEmpty) {
    ArrayPtr a(DynArray_New(12));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->elementSize, 12);
    EXPECT_EQ(a->capacity, 0);
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(DynArray_Element(a.get(), 0), nullptr);
    EXPECT_EQ(DynArray_New(0), nullptr);
}

TEST(DynArray, AddGrowsByTenAndKeepsElements) {
    ArrayPtr a(DynArray_New(sizeof(int)));
    std::vector<int> expected;
    for (int i = 0; i < 21; ++i) {
        ASSERT_EQ(DynArray_Add(a.get(), &i), 1);
        expected.push_back(i);
        // Capacity moves only on the add that finds the array full: 10 after i = 9, 20 after i =
        // 10, 30 after i = 20.
        EXPECT_EQ(a->capacity, (i / 10 + 1) * 10) << "after element " << i;
    }
    EXPECT_EQ(Values(a.get()), expected);
    EXPECT_EQ(DynArray_Element(a.get(), -1), nullptr);
    // Index 21 lies inside the capacity of 30, so the bound is the element count, not the storage.
    EXPECT_EQ(DynArray_Element(a.get(), 21), nullptr);
}

TEST(DynArray, GrowAddsExactlyN) {
    ArrayPtr a = MakeInts({1, 2, 3});
    EXPECT_EQ(DynArray_Grow(a.get(), 0), 0);
    EXPECT_EQ(DynArray_Grow(a.get(), -4), 0);
    EXPECT_EQ(a->capacity, 10);
    EXPECT_EQ(DynArray_Grow(a.get(), 5), 1);
    EXPECT_EQ(a->capacity, 15);
    EXPECT_EQ(Values(a.get()), (std::vector<int>{1, 2, 3}));
    // Full again after 12 more: the next add grows by ten.
    for (int i = 0; i < 12; ++i)
        DynArray_Add(a.get(), &i);
    EXPECT_EQ(a->capacity, 15);
    int v = 99;
    DynArray_Add(a.get(), &v);
    // 3 + 12 elements fill the 15 places exactly; the next add gives 15 + 10, not a doubling or a
    // multiple of ten.
    EXPECT_EQ(a->capacity, 25);
}

// Order is not kept: removing index 0 of {1, 2, 3} puts 3 first. Indices 3 and -1 are out of range
// and change nothing.
TEST(DynArray, RemoveMovesTheLastElementIntoTheGap) {
    struct Case {
        int index;
        std::vector<int> left;
    } cases[] = {
        {0, {3, 2}}, {1, {1, 3}}, {2, {1, 2}}, {3, {1, 2, 3}}, {-1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        ArrayPtr a = MakeInts({1, 2, 3});
        DynArray_Remove(a.get(), c.index);
        EXPECT_EQ(Values(a.get()), c.left) << "removing " << c.index;
    }
}

TEST(DynArray, SortEmptyFlushAndReuse) {
    ArrayPtr a = MakeInts({5, -2, 9, 0});
    DynArray_Sort(a.get(), [](const void* x, const void* y) {
        int l = *static_cast<const int*>(x), r = *static_cast<const int*>(y);
        // Comparing instead of subtracting avoids int overflow for values far apart.
        return (l > r) - (l < r);
    });
    EXPECT_EQ(Values(a.get()), (std::vector<int>{-2, 0, 5, 9}));

    void* storage = a->data;
    DynArray_Empty(a.get());
    EXPECT_EQ(DynArray_NumElements(a.get()), 0);
    // Emptying keeps the storage for reuse, while the flush below gives it up; the element size
    // must outlive both for the last add to work.
    EXPECT_EQ(a->data, storage);
    EXPECT_EQ(a->capacity, 10);
    DynArray_Sort(a.get(), nullptr); // an empty array is left alone

    DynArray_Flush(a.get());
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(a->capacity, 0);
    int v = 7;
    EXPECT_EQ(DynArray_Add(a.get(), &v), 1);
    EXPECT_EQ(Values(a.get()), (std::vector<int>{7}));
}
