// The plot file in the format its name asks for: SVG as the tool draws it,
// PNG and PDF rendered from that SVG when the tool was built with librsvg.
#pragma once

#include <string>

namespace varnolith::cli {

// "" when the tool can write a plot to `path`, else why not (an unknown
// extension, or a format this build cannot render).
std::string plot_format_problem(const std::string &path);

// Writes `svg` to `path` in the format of its extension, replacing the file
// whole (output/atomic_file.hpp); "" or the reason.
std::string write_plot(const std::string &path, const std::string &svg);

}  // namespace varnolith::cli
