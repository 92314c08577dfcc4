#include "run/console.hpp"

#include <cstdarg>

#include "varnolith.h"

namespace varnolith {

Console::Console(std::FILE *stream, int verbose)
    : stream_(stream), verbose_(verbose), origin_(std::chrono::steady_clock::now()) {}

// Messages are flushed as they arise, so that a line shows before the long
// phase that follows it.
void Console::write(const char *format, va_list ap) const {
    std::vfprintf(stream_, format, ap);
    std::fflush(stream_);
}

void Console::say(const char *format, ...) const {
    if (!on()) return;
    va_list ap;
    va_start(ap, format);
    write(format, ap);
    va_end(ap);
}

void Console::warn(const char *format, ...) const {
    if (verbose_ <= 1) return;
    va_list ap;
    va_start(ap, format);
    write(format, ap);
    va_end(ap);
}

void Console::error(const char *format, ...) const {
    va_list ap;
    va_start(ap, format);
    write(format, ap);
    va_end(ap);
}

// Wall-clock milliseconds since the run began: the C library's clock counts
// the processor time of every thread, which says little about a parallel run.
int Console::clock_ms() const {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - origin_).count());
}

void Console::start_phase() { phaseStart_ = on() ? clock_ms() : -1; }

void Console::phase_time() const {
    if (verbose_ <= 1) return;
    std::fprintf(stream_, "Time = %7.2f\n", static_cast<double>(clock_ms() - phaseStart_) / 1000);
    std::fflush(stream_);
}

Console::Progress::Progress(const Console &console, const char *format, const char *closing)
    : console_(console), format_(format), closing_(closing) {
    console_.say(format_, 0.0);
}

void Console::Progress::show(double v) {
    lastShown_ = v;
    console_.say(format_, v);
}

void Console::Progress::close() const { console_.say("%s", closing_); }

}  // namespace varnolith

extern "C" void logClock(int now, int start, int verbose) {
    if (verbose > 1) std::fprintf(stderr, "Time = %7.2f\n", static_cast<double>(now - start) / 1000);
}
