// The warnings about a finished run that every front end gives, in its own
// words for the arguments.
#pragma once

#include <string>

#include "api/arguments.hpp"
#include "select/sample_support.hpp"

namespace varnolith {

// More than a third of the selected genes rest on one sample: the warning
// that says so and names the measures less swayed by one sample; "" when
// the selection stands.
std::string single_sample_warning(const SampleSupport &support, Measure measure, const Naming &naming);

}  // namespace varnolith
