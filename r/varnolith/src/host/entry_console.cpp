// The C entries' console in the R package: R's error console instead of the
// process's standard error stream, so that sink(type = "message") and GUI
// consoles see what DBF prints, and the package names no C stream.
#include <R_ext/Print.h>

#include "capi/standard_error.hpp"

namespace varnolith {

namespace {

struct RErrorConsole final : ConsoleSink {
    void write(std::string_view text) override {
        REprintf("%.*s", static_cast<int>(text.size()), text.data());
    }
};

}  // namespace

ConsoleSink &entry_console() {
    static RErrorConsole sink;
    return sink;
}

}  // namespace varnolith
