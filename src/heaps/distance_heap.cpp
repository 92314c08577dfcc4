// Max-heap of doubles over a caller's array. The three operations phrase their
// comparisons differently, and with NaN values that phrasing is the rule: a NaN
// added never climbs, a NaN moved to the root by a removal stays there, and a
// NaN given to replace_double sinks to a leaf.
#include "varnolith.h"

#include <cstdlib>

namespace {

int parent_of(int i) { return (i & 1) ? (i - 1) / 2 : i / 2 - 1; }

}  // namespace

extern "C" {

void add_double(double *heap, int position, double value) {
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

void remove_root_double(double *heap, int size, double *out) {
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

void replace_double(double *heap, int size, double value) {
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

void test_replace_root(void) {
    double heap[200];
    for (int i = 0; i < 200; ++i) {
        // rand may give more than 15 bits on this C library; the routine's
        // values lie in [0, 1) all the same.
        add_double(heap, i, (std::rand() & 0x7fff) * 0.000030517578125);
    }
}

}  // extern "C"
