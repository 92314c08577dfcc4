// The neighbour heap's core functions: instances of the bounded heap, in which
// an added NaN distance climbs to the root and a removal sinks one to a leaf.
#include "heaps/neighbour_heap.hpp"

#include "heaps/bounded_heap.hpp"

namespace varnolith {

void neighbour_heap_add(NeighbourRecord *list, int position, double distance, int index) noexcept {
    heaps::NeighbourHeap::add(list, position, NeighbourRecord{distance, index});
}

void neighbour_heap_remove_root(NeighbourRecord *list, int size, NeighbourRecord *out) noexcept {
    heaps::NeighbourHeap::remove_root(list, size, out);
}

void neighbour_heap_replace_root(NeighbourRecord *list, int size, double distance,
                                 int index) noexcept {
    heaps::NeighbourHeap::replace_root(list, size, NeighbourRecord{distance, index});
}

}  // namespace varnolith
