// The three operations phrase their comparisons differently on purpose: with
// NaN values that phrasing is the rule the header states.
#include "heaps/distance_heap.hpp"

namespace {

int parent_of(int i) { return (i & 1) ? (i - 1) / 2 : i / 2 - 1; }

}  // namespace

namespace varnolith {

void distance_heap_add(double *heap, int position, double value) noexcept {
    int i = position;
    heap[i] = value;
    while (i != 0) {
        const int p = parent_of(i);
        if (!(value > heap[p])) return;
        heap[i] = heap[p];
        heap[p] = value;
        i = p;
    }
}

void distance_heap_remove_root(double *heap, int size, double *out) noexcept {
    if (out) *out = heap[0];
    const int n = size - 1;
    heap[0] = heap[n];
    int p = 0;
    while (p < n) {
        const int left = 2 * p + 1;
        const int right = left + 1;
        int c;
        if (right < n && heap[right] > heap[left]) {
            c = right;
        } else if (left < n) {
            c = left;
        } else {
            return;
        }
        if (!(heap[c] > heap[p])) return;
        const double t = heap[c];
        heap[c] = heap[p];
        heap[p] = t;
        p = c;
    }
}

void distance_heap_replace_root(double *heap, int size, double value) noexcept {
    heap[0] = value;
    if (size <= 1) return;
    int p = 0;
    for (;;) {
        int c = 2 * p + 1;
        if (c + 1 < size && heap[c + 1] > heap[c]) ++c;
        if (value >= heap[c]) return;
        heap[p] = heap[c];
        heap[c] = value;
        p = c;
        if (2 * p + 1 >= size) return;
    }
}

}  // namespace varnolith
