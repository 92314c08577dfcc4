// The distance heap's C entries, and the test routine that fills one.
#include <cstdlib>

#include "capi/guard.hpp"
#include "heaps/distance_heap.hpp"
#include "varnolith.h"

using varnolith::capi::guarded;
using varnolith::capi::ignore;

extern "C" void add_double(double *heap, int position, double value) {
    guarded([&] { varnolith::distance_heap_add(heap, position, value); }, ignore);
}

extern "C" void remove_root_double(double *heap, int size, double *out) {
    guarded([&] { varnolith::distance_heap_remove_root(heap, size, out); }, ignore);
}

extern "C" void replace_double(double *heap, int size, double value) {
    guarded([&] { varnolith::distance_heap_replace_root(heap, size, value); }, ignore);
}

extern "C" void test_replace_root(void) {
    guarded(
        [] {
            double heap[200];
            for (int i = 0; i < 200; ++i) {
                // rand may give more than 15 bits on this C library; the
                // routine's values lie in [0, 1) all the same.
                varnolith::distance_heap_add(heap, i, (std::rand() & 0x7fff) * 0.000030517578125);
            }
        },
        ignore);
}
