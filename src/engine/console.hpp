// The run's messages: phase lines, progress lines and timing lines, by the
// verbose level. The only place in the run that formats console text; where
// the text goes is the caller's choice, through a ConsoleSink.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace varnolith {

// Receives the run's console text. The core names no stream: the C entries
// and the tool hand it a StreamSink, the R package its console, and a front
// end with a progress bar replaces progress().
class ConsoleSink {
public:
    // Text in the order the run makes it; lines end in '\n'.
    virtual void write(std::string_view text) = 0;
    // A long phase is `fraction` (0 to 1) done; `line` is its console line,
    // which ends in '\r' until the closing line at 1 ends in '\n'. By
    // default the line is written, so that a terminal rewrites it in place.
    virtual void progress(std::string_view phase, double fraction, std::string_view line) {
        static_cast<void>(phase);
        static_cast<void>(fraction);
        write(line);
    }

protected:
    ~ConsoleSink() = default;
};

// A sink that writes to a C stream and flushes, so that a line shows before
// the long phase that follows it.
class StreamSink final : public ConsoleSink {
public:
    explicit StreamSink(std::FILE *stream) : stream_(stream) {}
    void write(std::string_view text) override;

private:
    std::FILE *stream_;
};

class Console {
public:
    // No sink: nothing is shown.
    Console(ConsoleSink *sink, int verbose);

    bool on() const { return verbose_ != 0; }
    int verbose() const { return verbose_; }

    // A phase message, shown at every level but 0.
    void say(const char *format, ...) const __attribute__((format(printf, 2, 3)));
    // A warning, shown only above level 1.
    void warn(const char *format, ...) const __attribute__((format(printf, 2, 3)));
    // An error the user must see, at every level.
    void error(const char *format, ...) const __attribute__((format(printf, 2, 3)));

    // Restarts the phase clock; the clock is not read at level 0.
    void start_phase();
    // The timing line of the phase that started last, above level 1.
    void phase_time() const;

    // A line "<phase>: <percent>%" rewritten in place with the share done,
    // in tenths of a percent.
    class Progress {
    public:
        Progress(const Console &console, const char *phase);
        // Unit `done` of `total` is finished.
        void update(double done, double total) {
            if (!console_.on()) return;
            const double v = static_cast<double>(static_cast<long long>(done * 1000.0 / total)) / 10.0;
            if (v != lastShown_) show(v);
        }
        void close() const;

    private:
        void show(double v);
        const Console &console_;
        const char *phase_;
        double lastShown_ = 0.0;
    };

private:
    int clock_ms() const;
    void write(const char *format, va_list ap) const __attribute__((format(printf, 2, 0)));

    ConsoleSink *sink_;
    int verbose_;
    int phaseStart_ = -1;
    std::chrono::steady_clock::time_point origin_;
};

}  // namespace varnolith
