// read_file on a file of arbitrary bytes: results released exactly as the C
// interface tells a caller to, and equal to what the internal reader gives.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "read/table_reader.hpp"
#include "fuzz_support.hpp"
#include "varnolith.h"

namespace fuzz_read_file {

int one_input(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string path = vfuzz::scratch_path("read_file.tsv");
    VFUZZ_CHECK(vfuzz::write_file(path, text));

    int nRows = -7, nCols = -7;
    char **rowNames = nullptr, **header = nullptr;
    double **values = nullptr;
    read_file(path.c_str(), &nRows, &nCols, &rowNames, &header, &values);
    VFUZZ_CHECK(nRows >= 0 && nCols >= 0);
    VFUZZ_CHECK(rowNames && header && values);

    varnolith::StringLineSource memory(text);
    const varnolith::ReadResult r = varnolith::read_table(memory);
    if (r.error) {
        VFUZZ_CHECK(nRows == 0 && nCols == 0);
    } else {
        const auto &t = r.table;
        VFUZZ_CHECK(nRows == t.nRows() && nCols == t.nCols);
        // Strings end at their first NUL on the C side.
        for (int j = 0; j <= nCols && static_cast<std::size_t>(j) < t.header.size(); ++j)
            VFUZZ_CHECK(header[j] && std::strcmp(header[j], t.header[static_cast<std::size_t>(j)].c_str()) == 0);
        for (int i = 0; i < nRows; ++i) {
            VFUZZ_CHECK(std::strcmp(rowNames[i], t.rowNames[static_cast<std::size_t>(i)].c_str()) == 0);
            for (int j = 0; j < nCols; ++j) {
                const double a = values[i][j], b = t.values[static_cast<std::size_t>(i) * static_cast<std::size_t>(nCols) + static_cast<std::size_t>(j)];
                VFUZZ_CHECK(std::memcmp(&a, &b, sizeof a) == 0);
            }
        }
    }

    // The release the header's comment prescribes: nCols + 1 header fields.
    for (int i = 0; i < nRows; ++i) {
        std::free(rowNames[i]);
        std::free(values[i]);
    }
    for (int j = 0; j <= nCols; ++j) std::free(header[j]);
    std::free(rowNames);
    std::free(header);
    std::free(values);
    return 0;
}

}  // namespace fuzz_read_file

VFUZZ_ENTRY(fuzz_read_file)
