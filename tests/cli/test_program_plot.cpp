// The diagnostic plot of the example, rendered to PNG by rsvg-convert: it
// must show each of its curves, not a blank page.
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "png_pixels.hpp"
#include "program_runner.hpp"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

struct Colour {
    int r, g, b;
};

// A channel may be off by at most 39, so antialiased or slightly blended pixels still match: red
// 0x1f (31) accepts 0 to 70. Alpha is not looked at here.
bool near(const std::uint8_t *p, Colour c) {
    return std::abs(p[0] - c.r) < 40 && std::abs(p[1] - c.g) < 40 && std::abs(p[2] - c.b) < 40;
}

TEST(ToolPlot, ExamplePlotRendersWithEveryCurve) {
    const std::string rsvg = RSVG_CONVERT;
    // FAIL returns from the test, so the skip below is reached only outside CI.
    if (rsvg.empty()) {
        // CI installs librsvg2-bin, so there the check must run.
        if (std::getenv("CI")) FAIL() << "rsvg-convert is not installed";
        GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
    }
    const fs::path dir = scratch_folder();
    const fs::path svg = dir / "plot.svg", png = dir / "plot.png";
    const ProgramRun run = run_program({CLI_EXAMPLE, "--plot", svg.string(), "-q"});
    ASSERT_EQ(run.status, 0) << run.err;

    // The single quotes keep a path with spaces as one word for the shell.
    const std::string command = "'" + rsvg + "' -o '" + png.string() + "' '" + svg.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "rsvg-convert could not render " << svg;
    const Image image = read_png(png);
    ASSERT_TRUE(image.error.empty()) << image.error;
    ASSERT_GT(image.width, 100);
    ASSERT_GT(image.height, 100);

    // The tolerance windows of these four colours do not overlap, so a pixel counts for at most
    // one curve.
    const std::map<std::string, Colour> curves = {{"observed", {0x1f, 0x4e, 0x99}},
                                                  {"null", {0x8c, 0x8c, 0x8c}},
                                                  {"fdr", {0xc0, 0x39, 0x2b}},
                                                  {"cut-off", {0x2e, 0x7d, 0x32}}};
    std::map<std::string, long> counts;
    long drawn = 0;
    const long total = static_cast<long>(image.width) * image.height;
    for (long p = 0; p < total; ++p) {
        // Four bytes per pixel in RGBA order: pixel 2 starts at byte 8.
        const std::uint8_t *px = &image.rgba[static_cast<std::size_t>(p) * 4];
        const bool background = px[3] < 16 || (px[0] > 245 && px[1] > 245 && px[2] > 245);
        if (background) continue;
        ++drawn;
        for (const auto &[name, colour] : curves)
            if (near(px, colour)) ++counts[name];
    }
    // For a picture of 800 by 600 the two bounds ask for more than 9600 and fewer than 240000
    // drawn pixels.
    EXPECT_GT(drawn, total / 50) << "the picture is nearly blank";
    EXPECT_LT(drawn, total / 2) << "the picture is mostly filled";
    // Indexing the map enters 0 for a colour that was never met, so a missing curve fails here
    // instead of being passed over.
    for (const auto &[name, colour] : curves) EXPECT_GT(counts[name], 300) << name << " is hardly drawn";
}

}  // namespace
}  // namespace cli_test
