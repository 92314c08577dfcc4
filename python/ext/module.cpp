// The extension module behind the Python package: converts numpy arrays and
// Python values into one call of the C++ run and hands its result back as
// numpy arrays. Everything the run decides stays in the core; the package's
// Python code only shapes the inputs and the result.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "output/report.hpp"
#include "prepare/value_transforms.hpp"
#include "api/null_defaults.hpp"
#include "engine/console.hpp"
#include "output/graph_file.hpp"
#include "api/limits.hpp"
#include "api/run.hpp"
#include "api/replicates.hpp"

#ifndef VARNOLITH_VERSION
#error "VARNOLITH_VERSION is set by the project's CMake description"
#endif

namespace py = pybind11;

namespace {

using Matrix = py::array_t<double, py::array::c_style | py::array::forcecast>;

std::vector<std::string> report_sections() {
    std::vector<std::string> names;
    for (const auto &section : varnolith::kReportSections) names.emplace_back(section.name);
    return names;
}

// A numpy array that owns the core's buffer: no copy, freed with the array.
template <class T>
py::array_t<T> give(std::vector<T> &&values, std::vector<py::ssize_t> shape) {
    auto owned = std::make_unique<std::vector<T>>(std::move(values));
    py::capsule release(owned.get(), [](void *p) { delete static_cast<std::vector<T> *>(p); });
    const T *data = owned.release()->data();
    return py::array_t<T>(std::move(shape), data, release);
}

template <class T>
py::array_t<T> give(std::vector<T> &&values) {
    const auto n = static_cast<py::ssize_t>(values.size());
    return give(std::move(values), {n});
}

// Rows of equal length as one C-ordered matrix.
py::array_t<double> give_rows(const std::vector<std::vector<double>> &rows, std::size_t width) {
    std::vector<double> flat;
    flat.reserve(rows.size() * width);
    for (const auto &row : rows) flat.insert(flat.end(), row.begin(), row.end());
    return give(std::move(flat), {static_cast<py::ssize_t>(rows.size()), static_cast<py::ssize_t>(width)});
}

// The run's console as Python sees it: its text is dropped (errors come back
// as exceptions), its progress goes to a Python callable, and between rounds
// it is asked whether to stop. Python is called with the GIL taken for the
// moment of the call. A Python error (KeyboardInterrupt from a signal, or
// one raised by the callable) stops the run and is raised once it is back.
class PythonConsole final : public varnolith::ConsoleSink {
public:
    explicit PythonConsole(py::object progress) : progress_(std::move(progress)) {}

    bool shows_progress() const { return !progress_.is_none(); }

    void write(std::string_view) override {}

    void progress(std::string_view phase, double fraction, std::string_view) override {
        if (pending_) return;
        py::gil_scoped_acquire gil;
        try {
            progress_(py::str(phase.data(), phase.size()), fraction);
        } catch (py::error_already_set &e) {
            pending_.emplace(std::move(e));
        }
    }

    bool cancelled() {
        if (pending_) return true;
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) pending_.emplace();
        return pending_.has_value();
    }

    void raise_pending() {
        if (pending_) {
            py::error_already_set e = std::move(*pending_);
            pending_.reset();
            throw e;
        }
    }

private:
    py::object progress_;
    std::optional<py::error_already_set> pending_;
};

py::dict edges_dict(const std::vector<varnolith::GraphEdge> &edges) {
    std::vector<int> from, to;
    std::vector<double> weight;
    from.reserve(edges.size());
    to.reserve(edges.size());
    weight.reserve(edges.size());
    for (const auto &e : edges) {
        from.push_back(e.from);
        to.push_back(e.to);
        weight.push_back(e.weight);
    }
    py::dict d;
    d["from"] = give(std::move(from));
    d["to"] = give(std::move(to));
    d["weight"] = give(std::move(weight));
    return d;
}

py::dict result_dict(varnolith::RunResult &&r, int nGenes, int k) {
    const py::ssize_t n = nGenes, width = k;
    py::dict d;
    d["seed"] = r.seedUsed;
    d["n_asked"] = r.nAsked;
    d["n_obtained"] = r.nObtained;
    d["kth"] = give(std::move(r.kthDistance));
    d["neighbour_index"] = give(std::move(r.neighbourIndices), {n, width});
    d["neighbour_distance"] = give(std::move(r.neighbourDistances), {n, width});
    d["fdr_curve"] = give(std::move(r.fdrCurve));
    d["edges"] = edges_dict(r.edges);
    d["null_kth"] = give_rows(r.nullKth, static_cast<std::size_t>(nGenes));
    d["n_conserved"] = r.nConserved;
    d["cutoff"] = r.cutOff;
    d["core"] = give(std::move(r.selected));
    d["extra"] = give(std::move(r.extra));
    d["graph_written"] = r.graphWritten;
    d["report_written"] = r.reportWritten;
    return d;
}

// The run's arguments from the package's request: a dict with one entry per
// argument, under the package's names.
varnolith::RunArguments arguments_of(const py::dict &q, int nGenes, int nSamples) {
    varnolith::RunArguments a;
    a.nGenes = nGenes;
    a.nSamples = nSamples;
    a.method = q["method"].cast<std::string>();
    a.k = q["k"].cast<int>();
    a.nullScheme = q["null"].cast<std::string>() == varnolith::kClassicName
                       ? varnolith::NullScheme::classic
                       : varnolith::NullScheme::order_statistics;
    a.nSimulations = q["simulations"].cast<int>();
    a.nRandom = q["pool"].cast<int>();
    a.fdr = q["fdr"].cast<double>();
    a.seed = q["seed"].cast<int>();
    a.extraShift = q["extra_shift"].cast<int>();
    a.threads = q["threads"].cast<int>();
    if (const auto graph = q["graph"].cast<std::string>(); !graph.empty()) a.graphFile = graph;
    a.reportPrefix = q["report"].cast<std::string>();
    if (!a.reportPrefix.empty()) a.formats = q["sections"].cast<std::string>();
    return a;
}

std::string check(int nGenes, int nSamples, const py::dict &request) {
    return varnolith::check_arguments(arguments_of(request, nGenes, nSamples));
}

// The rows and names of a run, as the core takes them.
struct RunInput {
    std::vector<double> copy;  // empty when the caller's scratch array is used in place
    std::vector<double *> rows;
    std::vector<std::string> names;
    std::vector<char *> namePointers;
};

// With `scratch`, `data` is an array the caller made for this run, whose
// values the run may change in place; otherwise the values are copied first.
void prepare_input(RunInput &in, Matrix &m, const py::array &data, std::vector<std::string> names,
                   bool scratch, bool log2) {
    const py::ssize_t nGenes = m.shape(0), nSamples = m.shape(1);
    double *values;
    if (scratch && m.writeable() && m.ptr() == data.ptr()) {
        values = m.mutable_data();
    } else {
        in.copy.assign(m.data(), m.data() + m.size());
        values = in.copy.data();
    }
    if (log2) {
        const auto n = static_cast<std::size_t>(nGenes * nSamples);
        if (const std::size_t low = varnolith::log2_plus_one(std::span<double>(values, n)); low > 0)
            throw py::value_error("Argument log2 reads log2(x + 1), but the data holds " +
                                  std::to_string(low) + (low == 1 ? " value" : " values") +
                                  " at or below -1.");
    }
    in.rows.resize(static_cast<std::size_t>(nGenes));
    for (py::ssize_t g = 0; g < nGenes; ++g) in.rows[static_cast<std::size_t>(g)] = values + g * nSamples;
    in.names = std::move(names);
    for (auto &n : in.names) in.namePointers.push_back(n.data());
}

struct Outcome {
    varnolith::RunResult run;
    varnolith::StabilityResult stability;  // with replicates
    std::vector<int> kept;                 // the selected genes kept by the frequencies
};

// The halves first, as the tool runs them: the whole table's run may centre
// the rows in place. With a minimum frequency the graph holds only the kept
// genes, so it is written here instead of by the run.
Outcome run_with_replicates(RunInput &in, varnolith::RunArguments args, int replicates,
                            double minFrequency) {
    Outcome out;
    const bool filtering = replicates > 0 && minFrequency > 0;
    const std::optional<std::string> graph = args.graphFile;
    if (filtering) args.graphFile.reset();
    if (replicates > 0) {
        // One seed for the halves and the whole table, also when taken from the clock.
        if (args.seed == 0)
            args.seed = static_cast<int>(static_cast<std::uint32_t>(std::time(nullptr)) & 0x7FFFFFFF);
        std::vector<const double *> rows(in.rows.begin(), in.rows.end());
        out.stability = varnolith::selection_frequencies(rows, in.namePointers, args, replicates);
        if (!out.stability.ok) return out;
    }
    out.run = varnolith::run_density_filter(in.rows, in.namePointers, args);
    if (!out.run.ok) return out;
    out.kept = replicates > 0
                   ? varnolith::keep_frequent(out.run.selected, out.stability.frequency, minFrequency)
                   : out.run.selected;
    if (filtering) {
        out.run.edges = varnolith::edges_among(out.run.edges, out.kept, in.namePointers);
        if (graph) out.run.graphWritten = varnolith::write_graph(*graph, out.run.edges, in.namePointers);
    }
    return out;
}

py::dict run(py::array data, const std::vector<std::string> &names, const py::dict &request,
             py::object progress, bool scratch) {
    Matrix m = Matrix::ensure(data);
    if (!m) throw py::type_error("The data cannot be read as an array of floating-point numbers.");
    if (m.ndim() != 2)
        throw py::value_error("The data has " + std::to_string(m.ndim()) +
                              " dimensions; it must be a matrix of genes x samples.");
    const py::ssize_t nGenes = m.shape(0), nSamples = m.shape(1);
    if (nGenes > INT32_MAX || nSamples > INT32_MAX)
        throw py::value_error("The data has more than 2147483647 genes or samples.");
    if (static_cast<py::ssize_t>(names.size()) != nGenes)
        throw py::value_error("There are " + std::to_string(names.size()) + " gene names for " +
                              std::to_string(nGenes) + " genes.");
    varnolith::RunArguments args = arguments_of(request, static_cast<int>(nGenes), static_cast<int>(nSamples));
    if (const std::string why = varnolith::check_arguments(args); !why.empty())
        throw py::value_error(why);
    RunInput in;
    prepare_input(in, m, data, names, scratch, request["log2"].cast<bool>());

    PythonConsole console(std::move(progress));
    args.console = &console;
    args.verbose = console.shows_progress() ? 1 : 0;  // the core reports progress only when on
    args.cancelled = [&console] { return console.cancelled(); };
    const int replicates = request["replicates"].cast<int>();
    Outcome out;
    {
        py::gil_scoped_release released;
        out = run_with_replicates(in, std::move(args), replicates, request["min_frequency"].cast<double>());
    }
    console.raise_pending();
    if (replicates > 0 && !out.stability.ok)
        throw std::runtime_error(out.stability.error + " (in a run on half of the samples)");
    if (!out.run.ok) throw std::runtime_error(out.run.error);
    const int k = request["k"].cast<int>();
    py::dict d = result_dict(std::move(out.run), static_cast<int>(nGenes), k);
    d["kept"] = give(std::move(out.kept));
    if (replicates > 0) {
        d["frequencies"] = give(std::move(out.stability.frequency));
        d["replicate_counts"] = give(std::move(out.stability.selectedCounts));
    }
    return d;
}

}  // namespace

PYBIND11_MODULE(_varnolith, m) {
    m.doc() = "The density filter run of the Varnolith library.";
    m.attr("__version__") = VARNOLITH_VERSION;
    m.attr("REPORT_SECTIONS") = report_sections();

    // The tool's defaults: the order-statistic null over every pair unless
    // told otherwise, and for each null its simulations and pool.
    const varnolith::RunArguments core;
    py::dict d;
    d["method"] = core.method;
    d["k"] = core.k;
    d["fdr"] = core.fdr;
    d["seed"] = core.seed;
    d["extra_shift"] = core.extraShift;
    d["null"] = varnolith::kOrderStatisticsName;
    py::dict nulls;
    nulls[varnolith::kOrderStatisticsName] =
        py::dict(py::arg("simulations") = varnolith::kOrderStatisticsSimulations,
                 py::arg("pool") = "all");
    nulls[varnolith::kClassicName] = py::dict(py::arg("simulations") = varnolith::kClassicSimulations,
                                                   py::arg("pool") = varnolith::kClassicPool);
    d["nulls"] = nulls;
    m.attr("DEFAULTS") = d;

    py::dict limits;
    limits["max_fdr"] = varnolith::kLimits.maxFdr;
    limits["max_threads"] = varnolith::kLimits.maxThreads;
    limits["max_pool"] = varnolith::kLimits.maxRandom;
    limits["pool_unit"] = varnolith::kLimits.poolUnit;
    m.attr("LIMITS") = limits;

    m.def("check", &check, py::arg("n_genes"), py::arg("n_samples"), py::arg("request"),
          "The library's message for the first argument out of its range, or ''.");
    m.def("run", &run, py::arg("data"), py::arg("names"), py::arg("request"),
          py::arg("progress") = py::none(), py::arg("scratch") = false,
          "One run over a genes x samples matrix; the result as a dict of arrays.");
}
