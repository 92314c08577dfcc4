// Times the tool's table reading on one file, as the tool does it: the bytes
// mapped (or decompressed), parsed, and checked. Prints the best and the
// median of REPS readings, in seconds.
//   varnolith_read_bench FILE THREADS REPS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "input.hpp"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FILE THREADS REPS\n", argv[0]);
        return 2;
    }
    varnolith::cli::InputOptions o;
    o.threads = std::atoi(argv[2]);
    const int reps = std::max(1, std::atoi(argv[3]));
    std::vector<double> seconds;
    varnolith::cli::LoadedTable t;
    for (int r = 0; r < reps; ++r) {
        t = {};  // the last table's release is no part of reading
        const auto start = std::chrono::steady_clock::now();
        t = varnolith::cli::load_table(argv[1], o);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!t.errors.empty()) {
            std::fprintf(stderr, "%s\n", t.errors.front().c_str());
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("genes=%d samples=%d bytes=%zu best=%.4f median=%.4f\n", t.table.nRows(), t.table.nCols, t.bytes,
                seconds.front(), seconds[seconds.size() / 2]);
    return 0;
}
