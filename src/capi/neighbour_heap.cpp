// The neighbour heap's C entries.
#include "capi/guard.hpp"
#include "heaps/neighbour_heap.hpp"
#include "varnolith.h"

using varnolith::capi::guarded;
using varnolith::capi::ignore;

// Distance and index go in together, as one neighbour. An exception ends in ignore, so the caller
// gets no sign of it.
extern "C" void add_value(NeighbourRecord *list, int position, double distance, int index) {
    guarded([&] { varnolith::neighbour_heap_add(list, position, distance, index); }, ignore);
}

// out is the caller's own record; nothing is allocated or returned here.
extern "C" void remove_root(NeighbourRecord *list, int size, NeighbourRecord *out) {
    guarded([&] { varnolith::neighbour_heap_remove_root(list, size, out); }, ignore);
}

extern "C" void replace_root(NeighbourRecord *list, int size, double distance, int index) {
    guarded([&] { varnolith::neighbour_heap_replace_root(list, size, distance, index); }, ignore);
}
