// The distance heap's core functions: instances of the bounded heap, in which
// an added NaN never climbs, a NaN moved to the root by a removal stays there,
// and a NaN replacing the root sinks to a leaf.
#include "heaps/distance_heap.hpp"

#include "heaps/bounded_heap.hpp"

namespace varnolith {

void distance_heap_add(double *heap, int position, double value) noexcept {
    heaps::DistanceHeap::add(heap, position, value);
}

void distance_heap_remove_root(double *heap, int size, double *out) noexcept {
    heaps::DistanceHeap::remove_root(heap, size, out);
}

void distance_heap_replace_root(double *heap, int size, double value) noexcept {
    heaps::DistanceHeap::replace_root(heap, size, value);
}

}  // namespace varnolith
