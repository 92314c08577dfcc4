/*
 * Makes one stderr sink on the first call and returns that same one afterwards.
 */
#include "capi/standard_error.hpp"

#include <cstdio>

namespace varnolith {

ConsoleSink &entry_console() {
    static StreamSink sink(stderr);
    return sink;
}

}  // namespace varnolith
