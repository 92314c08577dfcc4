// Between the phases of a run: memory the phase before freed goes back to
// the system. glibc keeps freed blocks below its mapping threshold (which
// grows with the large blocks a run frees) for later allocations, so a
// later phase's peak would otherwise count the earlier phase's leftovers.
#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnolith {

inline void give_back_free_memory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace varnolith
