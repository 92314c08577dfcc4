// varnolith-mpi: the tool's run shared among the ranks of an MPI job,
//   mpirun -n R varnolith-mpi TABLE [the tool's options]
// with the same files as `varnolith`, written by rank 0. Each rank runs
// --threads workers (by default the machine's cores shared among the job's
// ranks on it).
#include <mpi.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>
#include <string_view>
#include <vector>

#include "api/arguments.hpp"
#include "engine/rank_group.hpp"
#include "mpi_ranks.hpp"
#include "options.hpp"
#include "outputs.hpp"
#include "tool.hpp"

namespace {

using namespace varnolith;
using namespace varnolith::cli;

// The cores this rank may run on: mpirun binds each rank to one core when
// it starts one or two (Open MPI's default), whatever --threads says.
int cores_allowed() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : default_threads();
}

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
    const int allowed = cores_allowed();
    if (!cl.options.request.threads)
        cl.options.request.threads = std::max(1, std::min(allowed, default_threads() / ranks.ranks_on_this_node()));
    // Threads beyond a rank's cores share them: say so once, from rank 0.
    std::vector<int> crowded{*cl.options.request.threads > allowed ? allowed : 0};
    for (const auto &c : ranks::all_gather(&ranks, std::span<const int>(crowded), "status"))
        if (c[0] > 0 && first) {
            std::fprintf(stderr,
                         "varnolith: Warning: a rank may run on only %d of the machine's cores but was given %d "
                         "threads; start mpirun with --bind-to none (or --map-by slot:PE=%d) to give each rank its "
                         "own cores.\n",
                         c[0], *cl.options.request.threads, *cl.options.request.threads);
            break;
        }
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
