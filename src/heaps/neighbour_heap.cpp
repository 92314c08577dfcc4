// Max-heap of NeighbourRecord by distance over a caller's array. Every test
// below is written the way round that decides where a NaN distance ends up:
// added, a NaN climbs to the root; in the sift-down it sinks to a leaf.
#include "heaps/neighbour_heap.hpp"

namespace {

int parent_of(int i) { return (i & 1) ? (i - 1) / 2 : i / 2 - 1; }

void sift_down(NeighbourRecord *list, int n) {
    const NeighbourRecord x = list[0];
    int p = 0;
    for (;;) {
        int c = 2 * p + 1;
        if (c + 1 < n && list[c + 1].distance > list[c].distance) ++c;
        if (x.distance >= list[c].distance) return;
        list[p] = list[c];
        list[c] = x;
        p = c;
        if (2 * p + 1 >= n) return;
    }
}

}  // namespace

namespace varnolith {

void neighbour_heap_add(NeighbourRecord *list, int position, double distance, int index) noexcept {
    const NeighbourRecord x{distance, index};
    int i = position;
    list[i] = x;
    while (i != 0) {
        const int p = parent_of(i);
        if (list[p].distance >= distance) return;
        list[i] = list[p];
        list[p] = x;
        i = p;
    }
}

void neighbour_heap_remove_root(NeighbourRecord *list, int size, NeighbourRecord *out) noexcept {
    if (out) *out = list[0];
    const int n = size - 1;
    list[0] = list[n];
    if (n <= 1) return;
    sift_down(list, n);
}

void neighbour_heap_replace_root(NeighbourRecord *list, int size, double distance,
                                 int index) noexcept {
    list[0] = NeighbourRecord{distance, index};
    if (size <= 1) return;
    sift_down(list, size);
}

}  // namespace varnolith
