/*
 * Filters messages by verbose level, formats them printf-style and hands them to the sink. The
 * message calls share one write, which does nothing without a sink; Progress formats its own lines
 * and sends them through the sink's progress call instead. Times count from the clock reading
 * taken in the constructor, and phase_time measures from the last start_phase, so that call must
 * come first.
 */
#include "engine/console.hpp"

#include <cstdarg>
#include <algorithm>
#include <vector>

namespace varnolith {

void StreamSink::write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fflush(stream_);
}

Console::Console(ConsoleSink *sink, int verbose)
    : sink_(sink), verbose_(verbose), origin_(std::chrono::steady_clock::now()) {}

void Console::write(const char *format, va_list ap) const {
    if (!sink_) return;
    char small[256];
    va_list again;
    // The first vsnprintf uses up ap; the copy serves a second pass when the text does not fit.
    va_copy(again, ap);
    const int n = std::vsnprintf(small, sizeof small, format, ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    // n leaves out the terminating null: 255 characters still fit, while 256 take a heap buffer of
    // 257.
    if (static_cast<std::size_t>(n) < sizeof small) {
        sink_->write(std::string_view(small, static_cast<std::size_t>(n)));
    } else {
        std::vector<char> large(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        sink_->write(std::string_view(large.data(), static_cast<std::size_t>(n)));
    }
    va_end(again);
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
    // A phase started at 1500 ms and read at 4000 ms shows 2.50 seconds.
    warn("Time = %7.2f\n", static_cast<double>(clock_ms() - phaseStart_) / 1000);
}

Console::Progress::Progress(const Console &console, const char *phase)
    : console_(console), phase_(phase) {
    show(0.0);
}

void Console::Progress::show(double v) {
    lastShown_ = v;
    if (!console_.on() || !console_.sink_) return;
    char line[128];
    // snprintf returns the length it wanted, so a long phase name can push n past the 127
    // characters stored; the min below keeps the view inside line.
    const int n = std::snprintf(line, sizeof line, "%s: %6.2f%%\r", phase_, v);
    if (n > 0)
        console_.sink_->progress(phase_, v / 100.0,
                                 std::string_view(line, std::min(static_cast<std::size_t>(n), sizeof line - 1)));
}

void Console::Progress::close() const {
    if (!console_.on() || !console_.sink_) return;
    // The newline ends the line that show kept rewriting in place, so later text starts on a fresh
    // one.
    const std::string line = std::string(phase_) + ": 100.00%\n";
    console_.sink_->progress(phase_, 1.0, line);
}

}  // namespace varnolith
