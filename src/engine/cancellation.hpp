// A caller's request to stop a run early, asked for between rounds of the
// neighbour pass and of the simulations, always from the calling thread.
#pragma once

#include <functional>

namespace varnolith {

class Cancellation {
public:
    Cancellation() = default;
    // `asked` (may be empty) outlives this object.
    explicit Cancellation(const std::function<bool()> &asked) : asked_(&asked) {}

    // Asks the caller; once it has said stop, the answer stays yes and the
    // caller is not asked again.
    bool requested() {
        if (!stopped_ && asked_ && *asked_ && (*asked_)()) stopped_ = true;
        return stopped_;
    }
    bool stopped() const { return stopped_; }
    // Stops without asking: another rank of the run was asked.
    void stop() { stopped_ = true; }

private:
    const std::function<bool()> *asked_ = nullptr;
    bool stopped_ = false;
};

}  // namespace varnolith
