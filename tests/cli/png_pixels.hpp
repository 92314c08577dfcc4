// Just enough of PNG to look at what rsvg-convert draws: 8-bit RGB or RGBA,
// not interlaced.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace cli_test {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width x height x 4, rows top down
    std::string error;               // why the file could not be decoded
};

Image read_png(const std::filesystem::path &path);

}  // namespace cli_test
