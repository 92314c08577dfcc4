// varnolith: the density filter run from the shell.
#include <cstdio>
#include <string_view>
#include <vector>

#include "options.hpp"
#include "outputs.hpp"
#include "tool.hpp"

// Standard output carries only the help and version texts here; usage errors go to standard error
// with their own exit status.
int main(int argc, char **argv) {
    using namespace varnolith::cli;
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const ParsedCommandLine cl = parse_command_line(args);
    switch (cl.action) {
    case Action::Help:
        std::fputs(help_text().c_str(), stdout);
        // Output is buffered, so a full disk may show only at the flush; its result decides the
        // exit status.
        return std::fflush(stdout) == 0 ? kOk : kRunFailed;
    case Action::Version:
        std::fputs(version_text().c_str(), stdout);
        return std::fflush(stdout) == 0 ? kOk : kRunFailed;
    case Action::UsageError:
        std::fprintf(stderr, "varnolith: %s\n", cl.error.c_str());
        std::fputs("Run 'varnolith --help' for the options.\n", stderr);
        return kBadInput;
    case Action::Run: break;
    }
    // Installed before the run starts, so a signal early in it is covered too.
    remove_temporary_files_on_signals();
    return run_tool(cl.options);
}
