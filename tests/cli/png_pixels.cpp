/*
 * Decodes a PNG into top-down RGBA bytes so that a test can look at single pixels. read_png walks
 * the chunks, joins the compressed data, inflates it with zlib, undoes the row filters and widens
 * RGB to RGBA. The failures it detects are reported in the image's error text with rgba left
 * empty, so callers look at error first.
 */
#include "png_pixels.hpp"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "program_runner.hpp"

namespace cli_test {

namespace {

// Each char goes through unsigned char first, since a negative char would sign-extend and
// overwrite the higher bytes. Bytes 00 00 01 00 give 256. The caller makes sure that at + 3 is
// inside the string.
std::uint32_t be32(const std::string &s, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// Picks whichever neighbour is nearest to a + b - c, with ties going to a, then b. For a=10, b=20,
// c=15 the estimate is 15, the distances are 5, 5 and 0, and c wins.
int paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

}  // namespace

Image read_png(const std::filesystem::path &path) {
    Image img;
    const std::string file = slurp(path);
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        img.error = "not a PNG file";
        return img;
    }
    int colourType = -1, depth = 0, interlace = 0;
    std::string idat;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, hence the 12
    // extra bytes. The checksum is stepped over, not compared.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t length = be32(file, at);
        const std::string type = file.substr(at + 4, 4);
        if (at + 12 + length > file.size()) break;
        if (type == "IHDR") {
            img.width = static_cast<int>(be32(file, at + 8));
            img.height = static_cast<int>(be32(file, at + 12));
            depth = static_cast<unsigned char>(file[at + 16]);
            colourType = static_cast<unsigned char>(file[at + 17]);
            interlace = static_cast<unsigned char>(file[at + 20]);
        } else if (type == "IDAT") {
            // The compressed stream may be split over several IDAT chunks at arbitrary points, so
            // it can only be inflated once joined.
            idat += file.substr(at + 8, length);
        }
        at += 12 + length;
    }
    // The starting values fail this test too, so a file without a header chunk ends here.
    if (depth != 8 || (colourType != 2 && colourType != 6) || interlace != 0) {
        img.error = "unsupported PNG form";
        return img;
    }
    const int channels = colourType == 6 ? 4 : 3;
    const std::size_t stride = static_cast<std::size_t>(img.width) * channels;
    // Each row carries one filter byte before its pixels: 2 RGB pixels take 7 bytes, not 6.
    std::vector<std::uint8_t> raw((stride + 1) * static_cast<std::size_t>(img.height));
    uLongf rawSize = raw.size();
    if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef *>(idat.data()), idat.size()) != Z_OK ||
        rawSize != raw.size()) {
        img.error = "damaged image data";
        return img;
    }
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y) {
        const std::uint8_t filter = raw[static_cast<std::size_t>(y) * (stride + 1)];
        const std::uint8_t *in = raw.data() + static_cast<std::size_t>(y) * (stride + 1) + 1;
        std::uint8_t *out = pixels.data() + static_cast<std::size_t>(y) * stride;
        // Filters refer to decoded bytes, so this points into the output and rows must be done top
        // down.
        const std::uint8_t *up = y > 0 ? out - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= static_cast<std::size_t>(channels) ? out[i - channels] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= static_cast<std::size_t>(channels) ? up[i - channels] : 0;
            int v = in[i];
            switch (filter) {
            case 1: v += a; break;
            case 2: v += b; break;
            case 3: v += (a + b) / 2; break;
            case 4: v += paeth(a, b, c); break;
            default: break;
            }
            // Filter sums wrap modulo 256: 250 + 10 is stored as 4.
            out[i] = static_cast<std::uint8_t>(v & 0xff);
        }
    }
    img.rgba.resize(static_cast<std::size_t>(img.width) * img.height * 4);
    for (std::size_t p = 0; p < static_cast<std::size_t>(img.width) * img.height; ++p) {
        for (int ch = 0; ch < 3; ++ch) img.rgba[p * 4 + ch] = pixels[p * channels + ch];
        img.rgba[p * 4 + 3] = channels == 4 ? pixels[p * channels + 3] : 255;
    }
    return img;
}

}  // namespace cli_test
