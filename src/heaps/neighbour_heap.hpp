// Max-heap of NeighbourRecord by distance over a caller's array. The heap
// stores no count: the caller passes the number of records held to every call.
#pragma once

#include "varnolith.h"

namespace varnolith {

// Fills slot `position` of a heap of `position` records and sifts it up. A
// NaN distance climbs to the root.
void neighbour_heap_add(NeighbourRecord *list, int position, double distance, int index) noexcept;

// Copies the root to *out unless out is null and removes it from the heap of
// `size` >= 1 records.
void neighbour_heap_remove_root(NeighbourRecord *list, int size, NeighbourRecord *out) noexcept;

// Overwrites the root of the heap of `size` records and sifts it down. A NaN
// distance sinks to a leaf.
void neighbour_heap_replace_root(NeighbourRecord *list, int size, double distance,
                                 int index) noexcept;

}  // namespace varnolith
