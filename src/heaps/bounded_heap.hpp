// One max-heap over a caller's array, for every element the library keeps the
// k smallest of: neighbour records, doubles and the simulations' 16-bit ranks.
// The heap stores no count: the caller passes the number of elements held.
// Elements are compared by a key; the tests are written the way round that
// the NaN rule asks, since with NaN keys that phrasing decides the moves.
#pragma once

#include <cstdint>

#include "varnolith.h"

namespace varnolith::heaps {

// Where a NaN key goes when it is added or moved to the root by a removal.
// Either way replace_root sinks it to a leaf.
enum class NanRule {
    moves,  // an added NaN climbs to the root, a removal sinks it to a leaf
    stays,  // an added NaN stays in its slot, a removal leaves it at the root
};

struct ByDistance {
    double operator()(const NeighbourRecord &r) const { return r.distance; }
};
struct ByValue {
    template <class T>
    T operator()(T x) const {
        return x;
    }
};

template <class T, class Key, NanRule Rule>
struct BoundedHeap {
    // Whether x climbs past its parent p.
    static bool climbs(const T &x, const T &p) {
        if constexpr (Rule == NanRule::moves) return !(Key{}(p) >= Key{}(x));
        else return Key{}(x) > Key{}(p);
    }

    // Sinks h[0] over the first n slots, n >= 2; `removal` tells the NaN rule
    // of remove_root from that of replace_root.
    template <bool Removal>
    static void sift_down(T *h, int n) {
        const T x = h[0];
        int p = 0;
        for (;;) {
            int c = 2 * p + 1;
            if (c + 1 < n && Key{}(h[c + 1]) > Key{}(h[c])) ++c;
            if constexpr (Removal && Rule == NanRule::stays) {
                if (!(Key{}(h[c]) > Key{}(x))) return;
            } else {
                if (Key{}(x) >= Key{}(h[c])) return;
            }
            h[p] = h[c];
            h[c] = x;
            p = c;
            if (2 * p + 1 >= n) return;
        }
    }

    // Fills slot `position`, the count held before the call; of equal keys
    // the new element stays below.
    static void add(T *h, int position, T x) {
        int i = position;
        h[i] = x;
        while (i != 0) {
            const int p = (i - 1) / 2;
            if (!climbs(x, h[p])) return;
            h[i] = h[p];
            h[p] = x;
            i = p;
        }
    }

    // Copies the root to `out` when it is not null and removes it; slot
    // size - 1 is then outside the heap.
    static void remove_root(T *h, int size, T *out) {
        if (out) *out = h[0];
        const int n = size - 1;
        h[0] = h[n];
        if (n > 1) sift_down<true>(h, n);
    }

    static void replace_root(T *h, int size, T x) {
        h[0] = x;
        if (size > 1) sift_down<false>(h, size);
    }

    // The bounded use: the k smallest of a stream, `offered` elements of
    // which came before x. An element equal to the root of a full heap stays
    // out, so among equals the one offered first is kept.
    static void offer(T *h, int k, int offered, T x) {
        if (offered < k) add(h, offered, x);
        else if (Key{}(h[0]) > Key{}(x)) replace_root(h, k, x);
    }

    // n removals from the back: the first n slots end ascending.
    static void sort(T *h, int n) {
        for (int t = 0; t < n; ++t) {
            T out;
            remove_root(h, n - t, &out);
            h[n - 1 - t] = out;
        }
    }
};

using NeighbourHeap = BoundedHeap<NeighbourRecord, ByDistance, NanRule::moves>;
using DistanceHeap = BoundedHeap<double, ByValue, NanRule::stays>;

}  // namespace varnolith::heaps
