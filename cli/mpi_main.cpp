// varnolith-mpi: the tool's run shared among the ranks of an MPI job,
//   mpirun -n R varnolith-mpi TABLE [the tool's options]
// with the same files as `varnolith`, written by rank 0. Each rank runs
// --threads workers (by default the machine's cores shared among the job's
// ranks on it).
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "api/arguments.hpp"
#include "mpi_ranks.hpp"
#include "options.hpp"
#include "outputs.hpp"
#include "tool.hpp"

namespace {

using namespace varnolith;
using namespace varnolith::cli;

int run(MpiRanks &ranks, int argc, char **argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    ParsedCommandLine cl = parse_command_line(args);
    const bool first = ranks.rank() == 0;
    switch (cl.action) {
    case Action::Help:
        if (first) std::fputs(help_text().c_str(), stdout);
        return first && std::fflush(stdout) != 0 ? kRunFailed : kOk;
    case Action::Version:
        if (first) std::fputs(version_text().c_str(), stdout);
        return first && std::fflush(stdout) != 0 ? kRunFailed : kOk;
    case Action::UsageError:
        if (first) {
            std::fprintf(stderr, "varnolith: %s\n", cl.error.c_str());
            std::fputs("Run 'varnolith --help' for the options.\n", stderr);
        }
        return kBadInput;
    case Action::Run: break;
    }
    if (!cl.options.request.threads)
        cl.options.request.threads = std::max(1, default_threads() / ranks.ranks_on_this_node());
    // Signals end a rank as they end the tool: its temporary files removed
    // first. mpirun forwards them to every rank.
    remove_temporary_files_on_signals();
    return run_tool(cl.options, &ranks);
}

}  // namespace

int main(int argc, char **argv) {
    int provided = 0;
    // Only the thread that runs the run calls MPI; its workers never do.
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int status = kRunFailed;
    {
        MpiRanks ranks;
        try {
            status = run(ranks, argc, argv);
        } catch (const std::exception &e) {
            // The other ranks may be waiting in a collective this one will
            // never reach: only an abort ends them.
            std::fprintf(stderr, "varnolith: rank %d stopped: %s\n", ranks.rank(), e.what());
            MPI_Abort(MPI_COMM_WORLD, kRunFailed);
        }
    }
    MPI_Finalize();
    return status;
}
