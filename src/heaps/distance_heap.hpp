// Max-heap of doubles over a caller's array, with the same shape and
// contracts as the neighbour heap but its own NaN rules: a NaN added never
// climbs, a NaN moved to the root by a removal stays there, and a NaN
// replacing the root sinks to a leaf.
#pragma once

namespace varnolith {

void distance_heap_add(double *heap, int position, double value) noexcept;
void distance_heap_remove_root(double *heap, int size, double *out) noexcept;
void distance_heap_replace_root(double *heap, int size, double value) noexcept;

}  // namespace varnolith
