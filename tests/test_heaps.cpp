// The two bounded heaps: worked examples, tie rules and where NaN ends up.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "varnolith.h"

namespace {

using Records = std::vector<NeighbourRecord>;

// Record lists match when each slot has the same index and the same distance, two NaNs counting as
// equal. Plain == would reject every expected list that holds a NaN.
bool same(const Records &a, const Records &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const bool bothNan = std::isnan(a[i].distance) && std::isnan(b[i].distance);
        if ((!bothNan && a[i].distance != b[i].distance) || a[i].index != b[i].index) return false;
    }
    return true;
}

bool same(const std::vector<double> &a, const std::vector<double> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i])))) return false;
    return true;
}

// The second argument is the heap's size before the insertion. Each record's index is its place in
// the input, which lets the tests tell equal distances apart.
Records added(const std::vector<double> &distances) {
    Records list(distances.size());
    for (std::size_t i = 0; i < distances.size(); ++i)
        add_value(list.data(), static_cast<int>(i), distances[i], static_cast<int>(i));
    return list;
}

std::vector<double> added_doubles(const std::vector<double> &values) {
    std::vector<double> heap(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) add_double(heap.data(), static_cast<int>(i), values[i]);
    return heap;
}

const double nan = NAN;

TEST(NeighbourHeap, AddBuildsTheHeapOfTheWorkedExample) {
    // The second 1 lands under the first and, being equal, does not climb. Then 5 starts below the
    // first 1 and passes it and 4 on its way to the root, which leaves {1, 3} ahead of {1, 1}.
    EXPECT_TRUE(same(added({3, 1, 4, 1, 5}), Records{{5, 4}, {4, 2}, {3, 0}, {1, 3}, {1, 1}}));
    // A NaN climbs all the way to the root.
    EXPECT_TRUE(same(added({1, 2, nan, 0.5}), Records{{nan, 2}, {1, 0}, {2, 1}, {0.5, 3}}));
}

TEST(NeighbourHeap, RemovalsSortAscending) {
    Records list = added({3, 1, 4, 1, 5});
    for (int t = 0; t < 5; ++t) {
        NeighbourRecord out;
        remove_root(list.data(), 5 - t, &out);
        // Slot 4 - t has just dropped out of the shrinking heap, so the removed maximum can go
        // there; the largest ends up last.
        list[static_cast<std::size_t>(4 - t)] = out;
    }
    EXPECT_TRUE(same(list, Records{{1, 1}, {1, 3}, {3, 0}, {4, 2}, {5, 4}}));
}

// The root is the worst distance kept. Here 1 evicts 4 and later 2 evicts 3, while 5, 9 and 6 are
// turned away. The strict comparison also refuses a newcomer equal to the root.
TEST(NeighbourHeap, KeepingTheNearestKeepsTheFirstOfEqualDistances) {
    const std::vector<double> stream = {3, 1, 4, 1, 5, 9, 2, 6};
    Records list(3);
    for (int j = 0; j < static_cast<int>(stream.size()); ++j) {
        if (j < 3) add_value(list.data(), j, stream[static_cast<std::size_t>(j)], j);
        else if (list[0].distance > stream[static_cast<std::size_t>(j)])
            replace_root(list.data(), 3, stream[static_cast<std::size_t>(j)], j);
    }
    for (int t = 0; t < 3; ++t) {
        NeighbourRecord out;
        remove_root(list.data(), 3 - t, &out);
        list[static_cast<std::size_t>(2 - t)] = out;
    }
    EXPECT_TRUE(same(list, Records{{1, 1}, {1, 3}, {2, 6}}));
}

TEST(NeighbourHeap, RemoveRootOfSmallHeaps) {
    Records one{{7, 3}};
    NeighbourRecord out{0, 0};
    remove_root(one.data(), 1, &out);
    EXPECT_TRUE(same(one, Records{{7, 3}}));
    EXPECT_TRUE(same(Records{out}, Records{{7, 3}}));

    Records two{{5, 1}, {4, 2}};
    // A null output pointer discards the root. Slot 1 is outside the heap afterwards but keeps its
    // old record, hence {4, 2} twice.
    remove_root(two.data(), 2, nullptr);
    EXPECT_TRUE(same(two, Records{{4, 2}, {4, 2}}));

    // Of two equal children the left one moves up.
    Records ties{{9, 0}, {4, 1}, {4, 2}, {1, 3}};
    remove_root(ties.data(), 4, nullptr);
    // Slot 3 has left the heap, so only the first three are compared.
    EXPECT_TRUE(same(Records(ties.begin(), ties.begin() + 3), Records{{4, 1}, {1, 3}, {4, 2}}));
}

// Unlike a NaN that is added, one put in at the root goes down: 4 and then 2 move up, and it ends
// in the last slot. The root is a number again.
TEST(NeighbourHeap, ReplaceRootSinksNan) {
    Records list{{5, 0}, {4, 1}, {3, 2}, {2, 3}};
    replace_root(list.data(), 4, nan, 9);
    EXPECT_TRUE(same(list, Records{{4, 1}, {2, 3}, {3, 2}, {nan, 9}}));
}

struct DoubleCase {
    const char *name;
    std::vector<double> before;
    int op;  // 0: remove the root of all, 1: replace the root with `value`
    double value;
    std::vector<double> after;  // the slots that are still in the heap
};

// The double heap treats NaN differently in each operation: adding leaves it in place, removal
// leaves it at the root if it was the last value, and replacement sinks it to a leaf.
TEST(DistanceHeap, WorkedExamples) {
    EXPECT_TRUE(same(added_doubles({3, 1, 4, 1, 5}), {5, 4, 3, 1, 1}));
    // A NaN added stays where it was placed.
    EXPECT_TRUE(same(added_doubles({1, 2, nan, 0.5}), {2, 1, nan, 0.5}));

    const DoubleCase cases[] = {
        {"two values", {5, 4}, 0, 0, {4, 4}},
        {"left of equal children moves up", {9, 4, 4, 1}, 0, 0, {4, 1, 4}},
        {"NaN moved to the root stays there", {5, 4, 3, nan}, 0, 0, {nan, 4, 3}},
        {"replace sinks", {9, 4, 4}, 1, 2, {4, 2, 4}},
        {"replace sinks a NaN to a leaf", {5, 4, 3, 2}, 1, nan, {4, 2, 3, nan}},
    };
    for (const DoubleCase &c : cases) {
        std::vector<double> heap = c.before;
        const int n = static_cast<int>(heap.size());
        if (c.op == 0) {
            remove_root_double(heap.data(), n, nullptr);
            // A heap of two keeps both slots for the comparison, so that case expects {4, 4}, the
            // second being the leftover value.
            if (n > 2) heap.resize(static_cast<std::size_t>(n - 1));
        } else {
            replace_double(heap.data(), n, c.value);
        }
        EXPECT_TRUE(same(heap, c.after)) << c.name;
    }
}

// Same in-place sort as for the records, then a heap of one, whose value is handed out while the
// array stays unchanged.
TEST(DistanceHeap, HeapSortOfRemovals) {
    std::vector<double> heap = added_doubles({3, 1, 4, 1, 5});
    for (int t = 0; t < 5; ++t) {
        double out;
        remove_root_double(heap.data(), 5 - t, &out);
        heap[static_cast<std::size_t>(4 - t)] = out;
    }
    EXPECT_TRUE(same(heap, {1, 1, 3, 4, 5}));
    double only[] = {2.5};
    double out = 0;
    remove_root_double(only, 1, &out);
    EXPECT_EQ(out, 2.5);
    EXPECT_EQ(only[0], 2.5);
}

// Seeding twice with 11 replays one sequence. The value after 200 draws is noted first; meeting it
// again right after the routine shows how far the routine advanced the generator.
TEST(DistanceHeap, TestRoutineConsumesTwoHundredDraws) {
    std::srand(11);
    for (int i = 0; i < 200; ++i) (void)std::rand();
    const int expected = std::rand();
    std::srand(11);
    test_replace_root();
    EXPECT_EQ(std::rand(), expected);
}

}  // namespace
