// The extension module behind the Python package: converts numpy arrays and
// Python values into one call of the C++ run and hands its result back as
// numpy arrays. The core resolves the arguments (their defaults and every
// rule) and makes every decision of the run; the package's Python code only
// parses its own syntax and shapes the inputs and the result.
#include <pybind11/functional.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "api/arguments.hpp"
#include "api/limits.hpp"
#include "api/null_defaults.hpp"
#include "api/replicates.hpp"
#include "api/run_warnings.hpp"
#include "api/run.hpp"
#include "read/table_file.hpp"
#include "engine/console.hpp"
#include "output/report.hpp"
#include "prepare/value_transforms.hpp"
#include "read/gene_names.hpp"

#ifndef VARNOLITH_VERSION
#error "VARNOLITH_VERSION is set by the project's CMake description"
#endif

namespace py = pybind11;

namespace {

using Matrix = py::array_t<double, py::array::c_style | py::array::forcecast>;
using varnolith::Argument;

std::vector<std::string> report_sections() {
    std::vector<std::string> names;
    for (const auto &section : varnolith::kReportSections) names.emplace_back(section.name);
    return names;
}

// The arguments as dbf's keyword arguments spell them. The frequencies and
// the table's sizes are no Python arguments; they keep the core's names.
std::string python_name(Argument a) {
    switch (a) {
    case Argument::extraShift: return "extra_shift";
    case Argument::minFrequency: return "min_frequency";
    case Argument::outlierShare: return "outlier_share";
    case Argument::simulations: return "simulations";
    case Argument::pool: return "pool";
    default: return varnolith::argument_name(a);
    }
}

bool is_whole_number(std::string_view v) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An argument set to a value as a call of dbf writes it: null='classic',
// pool='all', replicates=N (N and PREFIX stand for the user's value).
std::string python_setting(Argument a, std::string_view value) {
    const bool text = a == Argument::measure || a == Argument::null || a == Argument::sections ||
                      (a == Argument::pool && !is_whole_number(value));
    const std::string v(value);
    return python_name(a) + "=" + (text ? "'" + v + "'" : v);
}

const varnolith::Naming &python_naming() {
    static const varnolith::Naming naming{"Argument", python_name, python_setting, "The data"};
    return naming;
}

// An entry of the package's request; a missing key or None leaves the core's default.
std::optional<py::object> entry(const py::dict &q, const char *key) {
    if (!q.contains(key)) return std::nullopt;
    py::object v = q[key];
    if (v.is_none()) return std::nullopt;
    return v;
}

// The core's request from the package's: a dict with one entry per argument,
// under the package's names, already of the right Python types.
varnolith::Request request_of(const py::dict &q) {
    varnolith::Request r;
    if (auto v = entry(q, "method")) r.measure = v->cast<std::string>();
    if (auto v = entry(q, "outlier_share")) r.outlierShare = v->cast<double>();
    if (auto v = entry(q, "k")) r.k = v->cast<int>();
    if (auto v = entry(q, "null")) r.null = v->cast<std::string>();
    if (auto v = entry(q, "simulations")) r.simulations = v->cast<int>();
    if (auto v = entry(q, "pool")) {
        if (py::isinstance<py::str>(*v)) {
            if (v->cast<std::string>() != "all")
                throw py::type_error("Argument pool is " + py::repr(*v).cast<std::string>() +
                                     "; it must be a whole number or 'all'.");
            r.pool = varnolith::PoolRequest{true, 0};
        } else {
            r.pool = varnolith::PoolRequest{false, v->cast<int>()};
        }
    }
    if (auto v = entry(q, "fdr")) r.fdr = v->cast<double>();
    if (auto v = entry(q, "seed")) r.seed = v->cast<long long>();
    if (auto v = entry(q, "extra_shift")) r.extraShift = v->cast<int>();
    if (auto v = entry(q, "threads")) r.threads = v->cast<int>();
    if (auto v = entry(q, "replicates")) r.replicates = v->cast<int>();
    if (auto v = entry(q, "min_frequency")) r.minFrequency = v->cast<double>();
    if (auto v = entry(q, "graph")) r.graphFile = v->cast<std::string>();
    if (auto v = entry(q, "report")) r.reportPrefix = v->cast<std::string>();
    if (auto v = entry(q, "sections")) r.sections = v->cast<std::string>();
    return r;
}

// The arguments a plan runs with, under the package's names: the null's
// defaults filled in, the clock's seed for seed 0, the core's threads.
py::dict plan_arguments(const varnolith::Plan &p) {
    const varnolith::RunArguments &a = p.run;
    py::dict d;
    d["method"] = a.measure;
    d["outlier_share"] = a.outlierShare;
    d["k"] = a.k;
    d["null"] = p.null.name();
    d["simulations"] = p.null.simulations;
    d["pool"] = p.null.everyPair ? py::object(py::str("all")) : py::object(py::int_(p.null.poolUnits));
    d["fdr"] = a.fdr;
    d["seed"] = a.seed;
    d["extra_shift"] = a.extraShift;
    d["threads"] = a.threads;
    d["replicates"] = p.replicates;
    d["min_frequency"] = p.minFrequency;
    d["graph"] = a.graphFile ? py::object(py::str(*a.graphFile)) : py::object(py::none());
    const bool report = !a.formats.empty();
    d["report"] = report ? py::object(py::str(a.reportPrefix)) : py::object(py::none());
    d["sections"] = report ? py::object(py::str(a.formats)) : py::object(py::none());
    return d;
}

// Without a shape, only the rules that need no table are checked.
varnolith::Plan resolve(const py::dict &request, std::optional<py::ssize_t> nGenes,
                        std::optional<py::ssize_t> nSamples) {
    if (nGenes.has_value() != nSamples.has_value())
        throw py::type_error("resolve takes both n_genes and n_samples, or neither.");
    std::optional<varnolith::TableShape> shape;
    if (nGenes) {
        if (*nGenes > INT32_MAX || *nSamples > INT32_MAX)
            throw py::value_error("The data has more than 2147483647 genes or samples.");
        shape = varnolith::TableShape{static_cast<int>(*nGenes), static_cast<int>(*nSamples)};
    }
    const varnolith::Resolution r = varnolith::resolve(request_of(request), python_naming(), shape);
    if (r.refusal) throw py::value_error(r.refusal->message);
    return r.plan;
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

py::dict result_dict(varnolith::FilterResult &&f, const varnolith::Plan &plan) {
    varnolith::RunResult &r = f.run;
    const py::ssize_t n = plan.run.nGenes, width = plan.run.k;
    py::dict d;
    d["seed"] = r.seedUsed;
    d["n_asked"] = r.nAsked;
    d["n_obtained"] = r.nObtained;
    d["kth"] = give(std::move(r.kthDistance));
    d["neighbour_index"] = give(std::move(r.neighbourIndices), {n, width});
    d["neighbour_distance"] = give(std::move(r.neighbourDistances), {n, width});
    d["fdr_curve"] = give(std::move(r.fdrCurve));
    d["null_kth"] = give_rows(r.nullKth, static_cast<std::size_t>(n));
    d["q_value"] = give(std::move(r.qValue));
    d["n_conserved"] = r.nConserved;
    d["cutoff"] = r.cutOff;
    d["fdr_at_cutoff"] = r.fdrAtCutOff;
    d["core"] = give(std::move(r.selected));
    d["extra"] = give(std::move(r.extra));
    d["report_written"] = r.reportWritten;
    d["kept"] = give(std::move(f.kept));
    d["edges"] = edges_dict(f.edges);
    d["graph_written"] = f.graphWritten;
    // Single-sample support: -1, NaN and False for the genes not selected.
    d["extreme_sample"] = give(std::move(f.support.sample));
    d["kth_without_extreme"] = give(std::move(f.support.kthWithout));
    py::array_t<bool> rests(static_cast<py::ssize_t>(f.support.rests.size()));
    {
        auto out = rests.mutable_unchecked<1>();
        for (py::ssize_t i = 0; i < rests.size(); ++i) out(i) = f.support.rests[static_cast<std::size_t>(i)] != 0;
    }
    d["rests_on_one_sample"] = rests;
    const varnolith::Measure measure = *varnolith::parse_measure(plan.run.measure);
    d["single_sample_warning"] = varnolith::single_sample_warning(f.support, measure, python_naming());
    d["weights_warning"] = varnolith::infinite_weights_warning(f.edges, measure);
    if (plan.replicates > 0) {
        d["frequencies"] = give(std::move(f.halves.frequency));
        d["replicate_counts"] = give(std::move(f.halves.selectedCounts));
    }
    d["arguments"] = plan_arguments(plan);
    return d;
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

Matrix as_matrix(const py::array &data) {
    Matrix m = Matrix::ensure(data);
    if (!m) throw py::type_error("The data cannot be read as an array of floating-point numbers.");
    if (m.ndim() != 2)
        throw py::value_error("The data has " + std::to_string(m.ndim()) +
                              " dimensions; it must be a matrix of genes x samples.");
    if (m.shape(0) > INT32_MAX || m.shape(1) > INT32_MAX)
        throw py::value_error("The data has more than 2147483647 genes or samples.");
    return m;
}

// A table file read by the core's reader, as the tool reads it: the values
// (genes x samples), names, and the reader's notes and warnings. A table
// that cannot be used raises ValueError with the reader's messages.
py::dict read_table(const std::string &path, const std::string &sep, bool decimalComma,
                    const std::string &thousands, bool transpose, const std::string &layer, int threads) {
    varnolith::TableFileOptions o;
    if (sep == "tab") o.separator = varnolith::FieldSeparator::Tab;
    else if (sep == "comma") o.separator = varnolith::FieldSeparator::Comma;
    else if (sep == "semicolon") o.separator = varnolith::FieldSeparator::Semicolon;
    else if (!sep.empty())
        throw py::value_error("Argument sep is '" + sep + "'; it must be 'tab', 'comma', 'semicolon' or None.");
    o.decimalComma = decimalComma;
    if (thousands == "comma") o.thousands = ',';
    else if (thousands == "point") o.thousands = '.';
    else if (!thousands.empty())
        throw py::value_error("Argument thousands is '" + thousands + "'; it must be 'comma', 'point' or None.");
    o.transpose = transpose;
    o.layer = layer;
    o.threads = threads;
    varnolith::TableFile t;
    {
        py::gil_scoped_release release;
        t = varnolith::read_table_file(path, o);
    }
    if (!t.errors.empty()) {
        std::string message;
        for (const auto &e : t.errors) message += (message.empty() ? "" : "\n") + e;
        throw py::value_error(message);
    }
    const auto nGenes = static_cast<py::ssize_t>(t.table.nRows()), nSamples = static_cast<py::ssize_t>(t.table.nCols);
    py::dict d;
    d["values"] = give(std::move(t.table.values), {nGenes, nSamples});
    d["genes"] = t.table.rowNames;
    d["samples"] = std::vector<std::string>(t.table.header.begin() + 1, t.table.header.end());
    d["notes"] = t.notes;
    d["warnings"] = t.warnings;
    return d;
}

// The reader's checks on a matrix held in Python (read/table_file.hpp):
// the values with the samples left out, the warnings, or ValueError.
py::dict check_frame(py::array data, const std::vector<std::string> &genes, const std::vector<std::string> &samples,
                     bool orientationKnown) {
    Matrix m = as_matrix(data);
    varnolith::Table t;
    t.nCols = static_cast<int>(m.shape(1));
    t.values.assign(m.data(), m.data() + m.size());
    t.rowNames = genes;
    t.header.push_back("");
    t.header.insert(t.header.end(), samples.begin(), samples.end());
    if (static_cast<int>(samples.size()) != t.nCols || static_cast<py::ssize_t>(genes.size()) != m.shape(0))
        throw py::value_error("check_frame takes one name per gene and per sample.");
    varnolith::FrameCheck c = varnolith::check_frame(t, "the data", orientationKnown, "transpose=True");
    if (!c.error.empty()) throw py::value_error("T" + c.error.substr(1));
    py::dict d;
    d["warnings"] = c.warnings;
    d["left_out"] = c.leftOut;
    d["values"] = give(std::move(t.values), {static_cast<py::ssize_t>(genes.size()), static_cast<py::ssize_t>(t.nCols)});
    d["samples"] = std::vector<std::string>(t.header.begin() + 1, t.header.end());
    return d;
}

py::dict run(py::array data, const std::vector<std::string> &names, const varnolith::Plan &resolved,
             bool log2, py::object progress, bool scratch) {
    Matrix m = as_matrix(data);
    const py::ssize_t nGenes = m.shape(0), nSamples = m.shape(1);
    if (nGenes != resolved.run.nGenes || nSamples != resolved.run.nSamples)
        throw py::value_error("The data is " + std::to_string(nGenes) + " x " + std::to_string(nSamples) +
                              ", but the arguments were resolved for " + std::to_string(resolved.run.nGenes) +
                              " x " + std::to_string(resolved.run.nSamples) + ".");
    if (static_cast<py::ssize_t>(names.size()) != nGenes)
        throw py::value_error("There are " + std::to_string(names.size()) + " gene names for " +
                              std::to_string(nGenes) + " genes.");
    RunInput in;
    prepare_input(in, m, data, names, scratch, log2);

    PythonConsole console(std::move(progress));
    varnolith::Plan plan = resolved;
    plan.run.console = &console;
    plan.run.verbose = console.shows_progress() ? 1 : 0;  // the core reports progress only when on
    plan.run.cancelled = [&console] { return console.cancelled(); };
    varnolith::FilterResult out;
    {
        py::gil_scoped_release released;
        out = varnolith::run_filter(in.rows, in.namePointers, plan);
    }
    console.raise_pending();
    if (!out.ok) throw std::runtime_error(out.error);
    return result_dict(std::move(out), plan);
}

py::object raw_counts_largest(const py::array &data) {
    const Matrix m = as_matrix(data);
    std::optional<double> largest;
    {
        py::gil_scoped_release released;
        largest = varnolith::raw_counts_largest(std::span<const double>(m.data(), static_cast<std::size_t>(m.size())));
    }
    return largest ? py::object(py::float_(*largest)) : py::object(py::none());
}

std::optional<std::tuple<std::size_t, std::size_t>> unusable_names(const std::vector<std::string> &names) {
    const auto p = varnolith::unusable_names(names);
    if (!p) return std::nullopt;
    return std::make_tuple(p->index, p->count);
}

}  // namespace

PYBIND11_MODULE(_varnolith, m) {
    m.doc() = "The density filter run of the Varnolith library.";
    m.attr("__version__") = VARNOLITH_VERSION;
    m.attr("REPORT_SECTIONS") = report_sections();
    m.attr("REPORT_SUFFIX") = varnolith::kReportSuffix;

    // The defaults of a request: the order-statistic null over every pair
    // unless told otherwise, and for each null its simulations and pool.
    const varnolith::Request core;
    py::dict d;
    d["method"] = core.measure;
    d["k"] = core.k;
    d["fdr"] = core.fdr;
    d["seed"] = core.seed;
    d["extra_shift"] = core.extraShift;
    d["replicates"] = core.replicates;
    d["null"] = core.null;
    py::dict nulls;
    nulls[varnolith::kOrderStatisticsName] =
        py::dict(py::arg("simulations") = varnolith::kOrderStatisticsSimulations, py::arg("pool") = "all");
    nulls[varnolith::kClassicName] =
        py::dict(py::arg("simulations") = varnolith::kClassicSimulations, py::arg("pool") = varnolith::kClassicPool);
    d["nulls"] = nulls;
    m.attr("DEFAULTS") = d;

    py::dict limits;
    limits["min_genes"] = varnolith::kLimits.minGenes;
    limits["max_fdr"] = varnolith::kLimits.maxFdr;
    limits["max_threads"] = varnolith::kLimits.maxThreads;
    limits["max_pool"] = varnolith::kLimits.maxRandom;
    limits["pool_unit"] = varnolith::kLimits.poolUnit;
    limits["max_replicates"] = varnolith::kLimits.maxReplicates;
    m.attr("LIMITS") = limits;

    py::class_<varnolith::Plan>(m, "Plan", "A request resolved for a table's shape; made by resolve.")
        .def_property_readonly("arguments", &plan_arguments,
                               "The arguments the run takes, defaults and the clock's seed filled in.");

    m.def("resolve", &resolve, py::arg("request"), py::arg("n_genes") = py::none(),
          py::arg("n_samples") = py::none(),
          "The request resolved for a table of that shape; ValueError with the core's message when refused.");
    m.def("run", &run, py::arg("data"), py::arg("names"), py::arg("plan"), py::arg("log2") = false,
          py::arg("progress") = py::none(), py::arg("scratch") = false,
          "One run over a genes x samples matrix, halves and all; the result as a dict of arrays.");
    m.def("read_table", &read_table, py::arg("path"), py::arg("sep") = "", py::arg("decimal_comma") = false,
          py::arg("thousands") = "", py::arg("transpose") = false, py::arg("layer") = "", py::arg("threads") = 1,
          "A table file read as the tool reads it: a dict of values, genes, samples, notes and warnings.");
    m.def("check_frame", &check_frame, py::arg("data"), py::arg("genes"), py::arg("samples"),
          py::arg("orientation_known") = false,
          "The reader's checks on a genes x samples matrix: a dict of values, samples, left_out and warnings.");
    m.def("raw_counts_largest", &raw_counts_largest, py::arg("data"),
          "The largest value when the data look like raw counts, else None.");
    m.def("unusable_names", &unusable_names, py::arg("names"),
          "(index of the first, count) of the names the graph file cannot hold, or None.");
    m.def("report_file_name", [](const std::string &prefix) { return varnolith::report_file_name(prefix); },
          py::arg("prefix"), "The report's file for a prefix.");
}
