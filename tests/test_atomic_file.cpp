// Output files written whole or not at all: what is left on the disk after a
// write that succeeds, one that fails part way (a file-size limit in a child
// process, as on a full disk), one that is dropped or interrupted by a
// signal, and the permissions a written file gets.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/atomic_file.hpp"
#include "output/graph_file.hpp"
#include "output/report.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using varnolith::AtomicFile;
using varnolith::write_file_atomically;

// 65536 bytes. The outputs of the failing writers have to be larger than this, which their test
// checks at its end.
constexpr rlim_t kFileSizeLimit = 64 * 1024;

// The names in `dir`, hidden ones included.
std::set<std::string> entries(const fs::path &dir) {
    // A directory is listed in no particular order, so the names go into a set that can be
    // compared whole. The entries "." and ".." are not listed by the iterator.
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Follows links, and masks off the file type so that only the permission, set-id and sticky bits
// are compared.
mode_t mode_of(const fs::path &path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Runs `body` in a child process whose files may not grow past
// kFileSizeLimit, with SIGXFSZ ignored so that a write past it fails with
// EFBIG. The child's answer comes back through a pipe, which the limit does
// not reach.
std::string in_child_with_size_limit(const std::function<std::string()> &body) {
    // Each side closes the end of the pipe it does not use. The size limit holds for a whole
    // process and a lowered one would also hit the other tests, hence the child.
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered; the hard one goes back as getrlimit gave it.
        limit.rlim_cur = kFileSizeLimit;
        std::string answer = ::setrlimit(RLIMIT_FSIZE, &limit) == 0 ? body() : "no limit";
        // _exit skips exit handlers and the flushing of stdio buffers inherited from the parent,
        // which would otherwise run or be printed twice.
        if (::write(channel[1], answer.data(), answer.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string answer;
    char buffer[256];
    // Reading stops at end of file, which comes only because the parent has closed its own write
    // end. It is done before the wait: a child blocked on a full pipe would never end.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
    return answer;
}

// No test writes this text through the code under test, so finding it in a target shows that the
// target was left alone.
const std::string kEarlier = "the earlier file\n";

// ---- Writes that succeed -----------------------------------------------------

TEST(AtomicFile, WritesANewFileAndReplacesAnEarlierOneLeavingNothingElse) {
    const fs::path dir = vt::fresh_dir("atomic-replace");
    const fs::path target = dir / "out.txt";
    EXPECT_EQ(write_file_atomically(target.string(), "first\n"), "");
    EXPECT_EQ(vt::read_text(target), "first\n");
    EXPECT_EQ(write_file_atomically(target.string(), "second, longer\n"), "");
    EXPECT_EQ(vt::read_text(target), "second, longer\n");
    // The empty text follows a longer one, so anything kept of the replaced file would show.
    EXPECT_EQ(write_file_atomically(target.string(), ""), "");
    EXPECT_EQ(vt::read_text(target), "");
    EXPECT_EQ(entries(dir), std::set<std::string>{"out.txt"});
}

// The temporary file has to be in the target's own folder, since a rename replaces a file in one
// step only within one file system.
TEST(AtomicFile, TheTemporaryFileIsHiddenBesideTheTargetUntilTheCommit) {
    const fs::path dir = vt::fresh_dir("atomic-beside");
    const fs::path target = dir / "graph.txt";
    vt::write_text(target, kEarlier);
    AtomicFile file;
    ASSERT_EQ(file.open(target.string()), "");
    std::fputs("new\n", file.stream());
    const fs::path temporary = file.temporary_path();
    EXPECT_EQ(temporary.parent_path(), dir);
    // rfind with position 0 tests for a prefix. The size check below then leaves six characters
    // for the varying end, whose values are not tested.
    EXPECT_EQ(temporary.filename().string().rfind(".graph.txt.tmp-", 0), 0u) << temporary;
    EXPECT_EQ(temporary.filename().string().size(), std::string(".graph.txt.tmp-XXXXXX").size());
    EXPECT_TRUE(fs::exists(temporary));
    EXPECT_EQ(vt::read_text(target), kEarlier) << "the target is untouched while the file is written";
    EXPECT_EQ(file.commit(), "");
    EXPECT_EQ(file.temporary_path(), "");
    EXPECT_EQ(vt::read_text(target), "new\n");
    EXPECT_EQ(entries(dir), std::set<std::string>{"graph.txt"});
}

TEST(AtomicFile, WritersOfOneTargetAtOnceNeverShareATemporaryFile) {
    const fs::path dir = vt::fresh_dir("atomic-two-writers");
    const fs::path target = dir / "out.txt";
    AtomicFile a, b;
    ASSERT_EQ(a.open(target.string()), "");
    ASSERT_EQ(b.open(target.string()), "");
    EXPECT_NE(a.temporary_path(), b.temporary_path());
    std::fputs("from a\n", a.stream());
    std::fputs("from b\n", b.stream());
    // The file opened second is committed first, so the result shows that the order of commits
    // decides and not the order of opening.
    EXPECT_EQ(b.commit(), "");
    EXPECT_EQ(a.commit(), "");
    EXPECT_EQ(vt::read_text(target), "from a\n") << "the last commit wins, whole";
    EXPECT_EQ(entries(dir), std::set<std::string>{"out.txt"});
}

TEST(AtomicFile, ALinkHasTheFileItPointsToReplaced) {
    const fs::path dir = vt::fresh_dir("atomic-links");
    fs::create_directories(dir / "real");
    vt::write_text(dir / "real" / "file.txt", kEarlier);
    // A relative link is read from the folder the link is in, not from the working directory, so
    // the writer has to join the two to find the real file.
    fs::create_symlink("real/file.txt", dir / "link.txt");
    fs::create_symlink("real/new.txt", dir / "dangling.txt");

    EXPECT_EQ(write_file_atomically((dir / "link.txt").string(), "through the link\n"), "");
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(vt::read_text(dir / "real" / "file.txt"), "through the link\n");

    // The file this link names does not exist yet. The write must create it in real/ and keep the
    // link, not put a regular file in the link's place.
    EXPECT_EQ(write_file_atomically((dir / "dangling.txt").string(), "made\n"), "");
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
    EXPECT_EQ(vt::read_text(dir / "real" / "new.txt"), "made\n");
    EXPECT_EQ(entries(dir), (std::set<std::string>{"dangling.txt", "link.txt", "real"}));
    EXPECT_EQ(entries(dir / "real"), (std::set<std::string>{"file.txt", "new.txt"}));
}

TEST(AtomicFile, ANameOfTheLongestLengthStillGetsATemporaryFile) {
    const fs::path dir = vt::fresh_dir("atomic-long-name");
    // 255 bytes is the usual limit for one name. A temporary name made as in the test above adds
    // 12 characters, the leading dot and ".tmp-XXXXXX", and would reach 267, so it cannot hold the
    // full target name.
    const fs::path target = dir / std::string(255, 'n');
    EXPECT_EQ(write_file_atomically(target.string(), "long\n"), "");
    EXPECT_EQ(vt::read_text(target), "long\n");
    EXPECT_EQ(entries(dir), std::set<std::string>{std::string(255, 'n')});
}

// ---- Targets that are no regular file, and targets that cannot be written ----

struct TargetCase {
    // Also used in the name of the test and of its folder, so it may hold only letters, digits and
    // underscores.
    const char *label;
    std::function<fs::path(const fs::path &dir)> make;  // the target, from the test's folder
    std::string reason;                                 // "" when the write succeeds
};

void PrintTo(const TargetCase &c, std::ostream *os) { *os << c.label; }

class AtomicFileTargets : public ::testing::TestWithParam<TargetCase> {};

TEST_P(AtomicFileTargets, ReasonAndWhatIsLeft) {
    const TargetCase &c = GetParam();
    const fs::path dir = vt::fresh_dir(std::string("atomic-target-") + c.label);
    const fs::path target = c.make(dir);
    // Taken after make has run, so that the files and links it sets up are not counted as left
    // behind by the write.
    const std::set<std::string> before = entries(dir);
    EXPECT_EQ(write_file_atomically(target.string(), std::string(100, 'x')), c.reason);
    EXPECT_EQ(entries(dir), before) << "nothing is made beside the target";
}

// The reasons are the system's own texts for the error numbers, taken in this process, so the
// comparison does not depend on their wording.
INSTANTIATE_TEST_SUITE_P(
    Targets, AtomicFileTargets,
    ::testing::Values(
        // Devices are written in place, as nothing can be renamed over them.
        TargetCase{"null_device", [](const fs::path &) { return fs::path("/dev/null"); }, ""},
        TargetCase{"full_device", [](const fs::path &) { return fs::path("/dev/full"); }, std::strerror(ENOSPC)},
        TargetCase{"missing_folder", [](const fs::path &d) { return d / "missing" / "out.txt"; },
                   std::strerror(ENOENT)},
        TargetCase{"folder_is_a_file",
                   [](const fs::path &d) {
                       vt::write_text(d / "plain", kEarlier);
                       return d / "plain" / "out.txt";
                   },
                   std::strerror(ENOTDIR)},
        TargetCase{"target_is_a_folder",
                   [](const fs::path &d) {
                       fs::create_directories(d / "sub");
                       return d / "sub";
                   },
                   std::strerror(EISDIR)},
        TargetCase{"link_loop",
                   [](const fs::path &d) {
                       // The two links point to each other, so following them never reaches a
                       // file; the writer has to give up with ELOOP instead of going round for
                       // ever.
                       fs::create_symlink("b", d / "a");
                       fs::create_symlink("a", d / "b");
                       return d / "a";
                   },
                   std::strerror(ELOOP)}),
    [](const auto &info) { return std::string(info.param.label); });

// Root writes whatever the permission bits say, so these need an ordinary user.
TEST(AtomicFile, AFileOrFolderThatMayNotBeWrittenIsLeftAsItWas) {
    if (::geteuid() == 0) GTEST_SKIP() << "running as root, which ignores permission bits";
    const fs::path dir = vt::fresh_dir("atomic-read-only");
    vt::write_text(dir / "locked.txt", kEarlier);
    fs::permissions(dir / "locked.txt", fs::perms::owner_read);
    // A rename asks only for write permission on the folder, which is there. The refusal must
    // therefore come from looking at the target's own permissions, as a plain fopen would.
    EXPECT_EQ(write_file_atomically((dir / "locked.txt").string(), "new\n"), std::strerror(EACCES));
    EXPECT_EQ(vt::read_text(dir / "locked.txt"), kEarlier);
    fs::create_directories(dir / "shut");
    // Without the write bit no temporary file can be made in the folder; the read bit stays so
    // that entries can still list it.
    fs::permissions(dir / "shut", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(write_file_atomically((dir / "shut" / "out.txt").string(), "new\n"), std::strerror(EACCES));
    EXPECT_EQ(entries(dir / "shut"), std::set<std::string>{});
    EXPECT_EQ(entries(dir), (std::set<std::string>{"locked.txt", "shut"}));
}

// ---- Writes that fail part way ------------------------------------------------

// One writer of the core or of the helper, run in the child: "" when it
// reports success, else what it reports.
struct FailingWrite {
    // The cut-off test compares this with "report" to know what a successful write returns, so
    // that label has to match there.
    const char *label;
    // Called twice for each target, first in the child under the limit and then in the test's own
    // process without it.
    std::function<std::string(const std::string &target)> write;
    // "{target}" stands for the path, which is known only once the test has made its folder.
    std::string told;  // what the writer reports past the size limit
};

void PrintTo(const FailingWrite &c, std::ostream *os) { *os << c.label; }

// More than the limit of text, in lines.
std::string big_text() {
    // Each line is 46 characters, so the loop stops at 2850 lines, 131100 characters, just over
    // twice the limit.
    std::string s;
    while (s.size() <= 2 * kFileSizeLimit) s += "a line of an output that grows past the limit\n";
    return s;
}

// Names and edges whose graph passes the limit.
struct BigGraph {
    std::vector<std::string> names;
    std::vector<char *> pointers;
    std::vector<varnolith::GraphEdge> edges;
    BigGraph() {
        for (int i = 0; i < 400; ++i) names.push_back("gene_with_a_long_name_" + std::to_string(i));
        // The pointers refer to the strings in names, so they are taken only after the last
        // push_back, which could move the strings. A copied BigGraph would still point into the
        // one it was copied from.
        for (auto &n : names) pointers.push_back(n.data());
        for (int i = 0; i < 400; ++i)
            for (int j = 0; j < 10; ++j) edges.push_back({i, (i + j) % 400, 0.5});
    }
};

// The first two writers give the reason for a failure, the graph writer only success or failure,
// and the report writer puts a sentence on its console; each is turned into text so that it can
// come back through the pipe.
const std::vector<FailingWrite> kFailingWrites = {
    {"whole_text",
     [](const std::string &target) { return write_file_atomically(target, big_text()); },
     std::strerror(EFBIG)},
    {"stream_then_commit",
     [](const std::string &target) {
         AtomicFile file;
         if (std::string why = file.open(target); !why.empty()) return why;
         const std::string text = big_text();
         // What fputs returns is ignored on purpose of the case: a piece fails in the middle and
         // more follow, and commit alone has to notice and report it.
         for (std::size_t at = 0; at < text.size(); at += 100) std::fputs(text.substr(at, 100).c_str(), file.stream());
         return file.commit();
     },
     std::strerror(EFBIG)},
    {"graph",
     [](const std::string &target) {
         const BigGraph g;
         return varnolith::write_graph(target, g.edges, g.pointers) ? std::string() : "not written";
     },
     "not written"},
    {"report",
     [](const std::string &target) {
         const BigGraph g;
         std::vector<const char *> names(g.pointers.begin(), g.pointers.end());
         std::vector<int> all;
         for (int i = 0; i < 400; ++i) all.push_back(i);
         varnolith::ReportData d;
         d.names = names;
         d.selected = all;
         d.extra = all;
         vt::TextSink sink;
         const varnolith::Console console(&sink, 0);
         // The report writer is given a prefix and adds "-dbfAll.txt" itself, so the ending is cut
         // off here; a target of out-dbfAll.txt gives the prefix out. This is why the test uses
         // that file name for every writer.
         const std::string prefix = target.substr(0, target.size() - std::strlen("-dbfAll.txt"));
         std::string formats;
         // One coreList and one extraList hold 800 names, less than 20000 characters in all and
         // well under the limit. Asking for both 40 times takes the file past it.
         for (int i = 0; i < 40; ++i) formats += "coreList,extraList,";
         const varnolith::ReportOutcome o = varnolith::write_selection_report(console, formats, prefix, d);
         return std::string(o.opened ? "opened, " : "not opened, ") + (o.written ? "written" : "not written") +
                ": " + sink.text;
     },
     "opened, not written: File {target} can't be written!!!\n"},
};

class AtomicFileCutOff : public ::testing::TestWithParam<FailingWrite> {};

TEST_P(AtomicFileCutOff, LeavesTheEarlierFileOrNoneAndNoTemporaryFile) {
    const FailingWrite &c = GetParam();
    // The two rounds differ in what must remain: the earlier file with its text, or an empty
    // folder.
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "over an earlier file" : "a new file");
        const fs::path dir = vt::fresh_dir(std::string("atomic-cut-") + c.label);
        const fs::path target = dir / "out-dbfAll.txt";
        if (earlier) vt::write_text(target, kEarlier);
        std::string told = c.told;
        if (const auto at = told.find("{target}"); at != std::string::npos) told.replace(at, 8, target.string());

        // The child has its own copy of googletest's state, so a failed EXPECT there would be
        // lost; the writer's answer is brought back and compared here.
        EXPECT_EQ(in_child_with_size_limit([&] { return c.write(target.string()); }), told);
        if (earlier) {
            EXPECT_EQ(vt::read_text(target), kEarlier);
            EXPECT_EQ(entries(dir), std::set<std::string>{"out-dbfAll.txt"});
        } else {
            EXPECT_EQ(entries(dir), std::set<std::string>{});
        }
        // The same write without the limit succeeds: the limit is what failed it.
        EXPECT_EQ(c.write(target.string()), c.label == std::string("report") ? "opened, written: " : "");
        EXPECT_EQ(entries(dir), std::set<std::string>{"out-dbfAll.txt"});
        // Shows that the output really is larger than the limit; a smaller one would have passed
        // in the child without testing anything.
        EXPECT_GT(fs::file_size(target), kFileSizeLimit);
    }
}

INSTANTIATE_TEST_SUITE_P(Writers, AtomicFileCutOff, ::testing::ValuesIn(kFailingWrites),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(AtomicFile, ARenameThatFailsRemovesTheTemporaryFile) {
    const fs::path dir = vt::fresh_dir("atomic-rename-fails");
    const fs::path target = dir / "out.txt";
    // Opened while the target's name is still free, so the failure can only come from the rename
    // inside commit and not from a check made in open.
    AtomicFile file;
    ASSERT_EQ(file.open(target.string()), "");
    std::fputs("new\n", file.stream());
    // A folder takes the target's name meanwhile: no file can be renamed over it.
    fs::create_directories(target / "inside");
    EXPECT_EQ(file.commit(), std::strerror(EISDIR));
    EXPECT_EQ(entries(dir), std::set<std::string>{"out.txt"});
    EXPECT_TRUE(fs::is_directory(target));
}

// ---- Writes that are dropped or interrupted -------------------------------------

TEST(AtomicFile, AWriteNotCommittedLeavesTheEarlierFile) {
    const fs::path dir = vt::fresh_dir("atomic-dropped");
    const fs::path target = dir / "out.txt";
    vt::write_text(target, kEarlier);
    {
        // Leaves the block without a commit, so the destructor alone has to remove the temporary
        // file. The listing at the end of the test covers this file too.
        AtomicFile dropped;
        ASSERT_EQ(dropped.open(target.string()), "");
        std::fputs("half a file", dropped.stream());
    }
    EXPECT_EQ(vt::read_text(target), kEarlier);
    AtomicFile abandoned;
    ASSERT_EQ(abandoned.open(target.string()), "");
    std::fputs("half a file", abandoned.stream());
    // The object is still alive when the folder is listed, so it is abandon, not the destructor,
    // that has removed the file.
    abandoned.abandon();
    EXPECT_EQ(abandoned.temporary_path(), "");
    EXPECT_EQ(vt::read_text(target), kEarlier);
    EXPECT_EQ(entries(dir), std::set<std::string>{"out.txt"});
}

TEST(AtomicFile, TheSignalHandlersListHoldsExactlyTheFilesBeingWritten) {
    const fs::path dir = vt::fresh_dir("atomic-pending");
    vt::write_text(dir / "a.txt", kEarlier);
    AtomicFile a, b, c;
    ASSERT_EQ(a.open((dir / "a.txt").string()), "");
    ASSERT_EQ(b.open((dir / "b.txt").string()), "");
    ASSERT_EQ(c.open((dir / "c.txt").string()), "");
    std::fputs("a\n", a.stream());
    std::fputs("c\n", c.stream());
    ASSERT_EQ(c.commit(), "");
    // The temporary files left are those of a and b; b.txt itself does not exist, as b was not
    // committed.
    EXPECT_EQ(entries(dir).size(), 4u) << "a.txt, c.txt and two temporary files";
    // Called directly, in place of a handler. It works by name and leaves the streams of a and b
    // open, which is why a can still try to commit below and fails at the missing file.
    varnolith::remove_temporary_files();
    EXPECT_EQ(entries(dir), (std::set<std::string>{"a.txt", "c.txt"})) << "a committed file stays";
    // What a handler removed cannot be renamed over the target any more.
    EXPECT_EQ(a.commit(), std::strerror(ENOENT));
    EXPECT_EQ(vt::read_text(dir / "a.txt"), kEarlier);
}

// A process ended by a signal in the middle of a write, with a handler that
// removes the temporary files, leaves the earlier file and nothing else.
TEST(AtomicFile, ASignalInTheMiddleOfAWriteLeavesTheEarlierFile) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const fs::path dir = vt::fresh_dir("atomic-signal");
        const fs::path target = dir / "out.txt";
        vt::write_text(target, kEarlier);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Zeroed, so there are no flags and no extra blocked signals; the signal being handled
            // is itself blocked until the handler returns.
            struct sigaction action {};
            action.sa_handler = [](int s) {
                varnolith::remove_temporary_files();
                // With the default action restored, the signal raised again ends the process once
                // the handler returns. The parent then sees a death by that signal, which a
                // handler calling _exit would hide.
                std::signal(s, SIG_DFL);
                std::raise(s);
            };
            ::sigaction(signal, &action, nullptr);
            // Opened after the fork, so it is on the child's list only and the parent has nothing
            // to clean up.
            AtomicFile file;
            if (!file.open(target.string()).empty()) ::_exit(3);
            std::fputs(big_text().c_str(), file.stream());
            // Puts the text on the disk before the signal, so the temporary file really is partly
            // written and not just a buffer in memory.
            std::fflush(file.stream());
            std::raise(signal);
            ::_exit(4);  // not reached: the signal ends the process
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // An exit with 3 (open failed) or 4 (the signal did not end the process) fails here, and
        // the printed status tells which.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(vt::read_text(target), kEarlier);
        EXPECT_EQ(entries(dir), std::set<std::string>{"out.txt"});
    }
}

// ---- Permissions ------------------------------------------------------------

// A file gets the permissions fopen(path, "w") gives it: a new one 0666 less
// the umask, one that is replaced its own.
struct ModeCase {
    mode_t umask;
    std::optional<mode_t> earlier;  // the mode of the file replaced, if any
    mode_t expected;
};

// The 0 in the text is the usual mark of an octal number, so a case reads like "umask 022,
// replacing a file of 0600".
void PrintTo(const ModeCase &c, std::ostream *os) {
    *os << "umask 0" << std::oct << c.umask << (c.earlier ? ", replacing a file of 0" : ", a new file");
    if (c.earlier) *os << std::oct << *c.earlier;
}

class AtomicFileModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AtomicFileModes, AreThoseOfAPlainFopen) {
    const ModeCase &c = GetParam();
    const fs::path dir = vt::fresh_dir("atomic-modes");
    const fs::path atomic = dir / "atomic.txt", plain = dir / "plain.txt";
    // Both files start out alike, one for the atomic write and one for fopen, so that their modes
    // can be compared afterwards.
    for (const fs::path &p : {atomic, plain})
        if (c.earlier) {
            vt::write_text(p, kEarlier);
            // Set by chmod, as the mode given when a file is created would be cut by the umask in
            // force.
            ASSERT_EQ(::chmod(p.c_str(), *c.earlier), 0);
        }
    // The umask belongs to the whole process. It is put back before the first ASSERT that follows,
    // since a failed one returns at once and would leave it changed for later tests.
    const mode_t before = ::umask(c.umask);
    const std::string why = write_file_atomically(atomic.string(), "new\n");
    std::FILE *f = std::fopen(plain.c_str(), "w");
    ::umask(before);
    ASSERT_EQ(why, "");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(mode_of(atomic), c.expected);
    // The expected mode is also compared with what fopen really did, so the table of cases cannot
    // drift from the system's behaviour.
    EXPECT_EQ(mode_of(atomic), mode_of(plain));
}

// New files: 0666 less 022 is 0644, less 077 is 0600, and less 0 stays 0666. Replaced files ignore
// the umask, so 0664 stays 0664 even under 077. Each earlier mode lets the owner write, as
// otherwise fopen would fail for an ordinary user.
INSTANTIATE_TEST_SUITE_P(Modes, AtomicFileModes,
                         ::testing::Values(ModeCase{022, std::nullopt, 0644}, ModeCase{077, std::nullopt, 0600},
                                           ModeCase{002, std::nullopt, 0664}, ModeCase{0, std::nullopt, 0666},
                                           ModeCase{022, 0600, 0600}, ModeCase{077, 0664, 0664},
                                           ModeCase{0, 0640, 0640}));

}  // namespace
