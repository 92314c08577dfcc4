// The report's list of sections on arbitrary text: the file holds exactly the
// listed known sections in order, and the C entry cuts the caller's list in
// place only where a name ends at a comma.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "output/report.hpp"
#include "fuzz_support.hpp"
#include "varnolith.h"

namespace fuzz_report_formats {

// A small finished run: 3 genes of 2 samples, k 2, 2 simulations.
struct Fixture {
    char n0[3] = "g0", n1[3] = "g1", n2[3] = "g2";
    char *names[3] = {n0, n1, n2};
    double r0[2] = {0.5, -0.5}, r1[2] = {1.25, -1.25}, r2[2] = {-2, 2};
    double *rows[3] = {r0, r1, r2};
    double observed[3] = {0.1, 0.2, 0.4};
    double s0[3] = {0.15, 0.3, 0.5}, s1[3] = {0.05, 0.25, 0.45};
    double *nulls[2] = {s0, s1};
    NeighbourRecord l0[2] = {{0.1, 1}, {0.3, 2}}, l1[2] = {{0.1, 0}, {0.2, 2}}, l2[2] = {{0.2, 1}, {0.4, 0}};
    NeighbourRecord *lists[3] = {l0, l1, l2};
    int core[2] = {0, 1};
    int extra[1] = {2};
};

// What one section of the fixture reads, written by its own writer.
std::string section(Fixture &f, const std::string &name) {
    char *buffer = nullptr;
    std::size_t length = 0;
    std::FILE *s = open_memstream(&buffer, &length);
    VFUZZ_CHECK(s != nullptr);
    const char *l = name.c_str();
    if (name == "coreList") fprint_genes(s, l, 2, f.core, f.names);
    else if (name == "coreRawVal") fprint_value(s, l, 2, f.core, f.names, 2, f.rows);
    else if (name == "extraList") fprint_genes(s, l, 1, f.extra, f.names);
    else if (name == "extraRawVal") fprint_value(s, l, 1, f.extra, f.names, 2, f.rows);
    else if (name == "dists") fprint_dists(s, l, 3, f.observed, 2, f.nulls);
    else if (name == "knnDists") fprint_knn_dists(s, l, 3, f.names, 2, f.lists);
    else if (name == "thresholds") fprint_thresholds(s, l, 0.25, 1, 5.0);
    std::fclose(s);
    std::string out(buffer, length);
    std::free(buffer);
    return out;
}

int one_input(const std::uint8_t *data, std::size_t size) {
    vfuzz::Bytes in{data, size};
    const int verbose = static_cast<int>(in.take() % 4) - 1;
    const std::string original(std::string(in.rest()).c_str());

    Fixture f;
    std::vector<char> formats(original.begin(), original.end());
    formats.push_back('\0');
    const std::string prefix = vfuzz::scratch_path("report");
    const std::string file = prefix + "-dbfAll.txt";
    std::remove(file.c_str());
    if (verbose > 1) {
        // Unknown names are reported at this level; keep them off the fuzzer's output.
        struct Discard final : varnolith::ConsoleSink {
            void write(std::string_view) override {}
        } discard;
        const varnolith::Console quiet(&discard, verbose);
        varnolith::ReportData d;
        d.nSamples = 2;
        d.names = {f.names, 3};
        d.rows = {f.rows, 3};
        d.observedKth = {f.observed, 3};
        d.nullKth = {f.nulls, 2};
        d.k = 2;
        d.lists = {f.lists, 3};
        d.cutOff = 0.25;
        d.nConserved = 1;
        d.fdr = 5.0;
        d.selected = {f.core, 2};
        d.extra = {f.extra, 1};
        const bool ok =
            varnolith::write_selection_report(quiet, std::string_view(formats.data()), prefix, d).written;
        VFUZZ_CHECK(ok);
    } else {
        fprint_selected(formats.data(), prefix.c_str(), verbose, 3, 2, f.names, f.rows, f.observed,
                        2, f.nulls, 2, f.lists, 0.25, 1, 5.0, 2, f.core, 1, f.extra);
    }

    std::string expected, token;
    for (std::size_t i = 0; i <= original.size(); ++i) {
        if (i == original.size() || original[i] == ',') {
            if (!token.empty()) expected += section(f, token);
            token.clear();
        } else {
            token += original[i];
        }
    }
    std::string written;
    std::FILE *r = std::fopen(file.c_str(), "rb");
    VFUZZ_CHECK(r != nullptr);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, r)) > 0) written.append(buffer, n);
    std::fclose(r);
    VFUZZ_CHECK(written == expected);

    // Through the C entry exactly the commas that end a name became
    // terminators; the C++ writer leaves the list whole.
    VFUZZ_CHECK(formats.size() == original.size() + 1 && formats.back() == '\0');
    for (std::size_t i = 0; i < original.size(); ++i) {
        const bool endsName = original[i] == ',' && i > 0 && original[i - 1] != ',';
        VFUZZ_CHECK(formats[i] == (endsName && verbose <= 1 ? '\0' : original[i]));
    }
    return 0;
}

}  // namespace fuzz_report_formats

VFUZZ_ENTRY(fuzz_report_formats)
