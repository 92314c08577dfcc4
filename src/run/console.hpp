// The run's messages: phase lines, progress lines and timing lines, by the
// verbose level. The only place in the run that writes to the console.
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace varnolith {

class Console {
public:
    Console(std::FILE *stream, int verbose);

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

    // A line rewritten in place with the share done, in tenths of a percent.
    class Progress {
    public:
        Progress(const Console &console, const char *format, const char *closing);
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
        const char *format_;
        const char *closing_;
        double lastShown_ = 0.0;
    };

private:
    int clock_ms() const;
    void write(const char *format, va_list ap) const;

    std::FILE *stream_;
    int verbose_;
    int phaseStart_ = -1;
    std::chrono::steady_clock::time_point origin_;
};

}  // namespace varnolith
