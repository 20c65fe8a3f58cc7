// KESTRANCOM's command line, run as the design program runs it: a child
// process whose standard output and exit status are read.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "examples/fermi_dirac.hpp"
#include "reader_fixture.hpp"

namespace kestran {
namespace {

namespace fs = std::filesystem;
using test::kEmptyProject;
using test::lines;

struct Result {
  int status = -1;
  std::string out;
};

// Longer than any run of these tests takes under the sanitizers, and well
// inside the suite's limit for a whole program, so a hung engine fails its
// own test instead of the shard.
constexpr std::chrono::seconds kRunLimit{300};

// Runs the engine with these arguments in `cwd`; `in_child` prepares the
// child (limits, standard output) just before the engine starts. A child
// still running after `limit` is killed and fails the test.
Result run_engine(const std::vector<std::string>& args, const fs::path& cwd, void (*in_child)() = nullptr,
                  std::chrono::milliseconds limit = kRunLimit) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], STDOUT_FILENO);
    close(fd[0]);
    close(fd[1]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    if (in_child) in_child();
    std::vector<char*> argv{const_cast<char*>(KESTRANCOM_PATH)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KESTRANCOM_PATH, argv.data());
    _exit(127);
  }
  close(fd[1]);
  Result r;
  char buf[4096];
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd pfd{fd[0], POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = read(fd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd[0]);
  if (timed_out) kill(pid, SIGKILL);
  int ws = 0;
  waitpid(pid, &ws, 0);
  if (timed_out) {
    ADD_FAILURE() << "the engine did not end within " << limit.count() << " ms; killed. Its output:\n" << r.out;
    r.status = -1;
    return r;
  }
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
  return r;
}

const std::string kStars = " *******************************************\n";
const std::string kHelpTail =
    " HELP: KESTRANCOM /path1/input_file  /path2/\n"
    " path1/input_file: the project file to simulate, read from the folder path1\n"
    " path2/: the output folder, where the result files are written; it must exist and end in \"/\"\n" +
    kStars;

class CommandLine : public test::ReaderTest {
 protected:
  std::string head(const std::string& folder, const std::string& path) {
    return " PATH FOR SAVING OUTPUT FILE " + folder + "\n   \n READING INPUT FILE " + path + "\n";
  }
  // A run that got through the check and ran to its end.
  bool ends_ok(const std::string& out) {
    const std::string tail = " Simulation ended correctly\n";
    return out.find("\n  STARTING THE SIMULATION....\n") != std::string::npos && out.size() >= tail.size() &&
           out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
  }
  // A project run into a fresh folder `out`; `tail` gets the output's last 3000 characters.
  Result run_into(const fs::path& out, const std::string& project, std::string& tail) {
    fs::remove_all(out);
    fs::create_directory(out);
    Result res = run_engine({write("project.txt", project), out.string() + "/"}, dir_);
    tail = res.out.substr(res.out.size() > 3000 ? res.out.size() - 3000 : 0);
    return res;
  }
};

TEST_F(CommandLine, ArgumentCountsAndLengths) {
  const std::string project = write("project.txt", test::diode_project());
  const std::string out_dir = (dir_ / "out").string() + "/";
  fs::create_directory(dir_ / "out");
  const std::string long601 = "/" + std::string(600, 'a');
  const std::string long600 = "/" + std::string(599, 'a');
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the whole output, or empty for a successful run
  } cases[] = {
      {{}, 255, kStars + " THE FILE \tinput_file  IS MISSING. STOPS\n" + kHelpTail},
      {{project, out_dir, "third"}, 255, kStars + " TOO MANY ARGUMENTS. ONLY TWO ARGUMENTS\n" + kHelpTail},
      {{long601}, 255, " ARGUMENT/PATH TOO LONG\n"},
      {{long601, long601, "x"}, 255, kStars + " TOO MANY ARGUMENTS. ONLY TWO ARGUMENTS\n" + kHelpTail},
      {{project, long601}, 255, " ARGUMENT/PATH TOO LONG\n"},
      // 600 characters pass the length check and fail as a missing file.
      {{long600, out_dir}, 255,
       head(out_dir, long600) + " THE FILE \t" + long600 + "  IS MISSING.\n PROGRAM STOPS\n"},
      {{project}, 0, ""},
      {{project, out_dir}, 0, ""},
      // Asked for, the usage is the whole output and no fault.
      {{"--help"}, 0, kStars + kHelpTail},
      {{"-h"}, 0, kStars + kHelpTail},
      {{"--help", out_dir}, 0, kStars + kHelpTail},
  };
  for (const auto& c : cases) {
    const Result r = run_engine(c.args, dir_);
    const std::string label = std::to_string(c.args.size()) + " arguments" + (c.args.empty() ? "" : ", " + c.args[0].substr(0, 20));
    EXPECT_EQ(r.status, c.status) << label << "\n" << r.out;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << label;
    } else {
      const std::string folder = c.args.size() == 2 ? c.args[1] : "";
      EXPECT_EQ(r.out.substr(0, head(folder, project).size()), head(folder, project)) << label;
      EXPECT_TRUE(ends_ok(r.out)) << label << "\n" << r.out;
    }
  }
  // The usage writes nothing where a run would put its probe and lock.
  fs::create_directory(dir_ / "help");
  EXPECT_EQ(run_engine({"--help"}, dir_ / "help").status, 0);
  EXPECT_TRUE(fs::is_empty(dir_ / "help"));
  // One argument: the output goes to the working directory.
  EXPECT_TRUE(fs::exists(dir_ / "PROVA.TXT"));
  EXPECT_TRUE(fs::exists(dir_ / "PROVAIN.TXT"));
  EXPECT_TRUE(fs::exists(dir_ / "out" / "PROVAIN.TXT"));
}

// An engine that never ends is killed at the limit and fails its test
// instead of holding the suite until the shard's own limit.
TEST(RunEngine, AHungChildIsKilledAtTheLimit) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_NONFATAL_FAILURE(run_engine({}, fs::path("/"), [] { for (;;) pause(); }, std::chrono::milliseconds(300)),
                          "did not end within 300 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST_F(CommandLine, FolderThatCannotBeWritten) {
  const std::string project = write("project.txt", lines(kEmptyProject));
  std::vector<std::string> folders = {(dir_ / "no" / "such" / "folder").string() + "/"};
  if (geteuid() != 0) {  // root writes into a read-only folder all the same
    fs::create_directory(dir_ / "ro");
    chmod((dir_ / "ro").c_str(), 0555);
    folders.push_back((dir_ / "ro").string() + "/");
  }
  for (const auto& folder : folders) {
    const Result r = run_engine({project, folder}, dir_);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, " PATH FOR SAVING OUTPUT FILE " + folder + "\n   \n THE PATH " + folder +
                         " IS NOT ACCESIBLE.\n PROGRAM STOPS\n");
  }
  chmod((dir_ / "ro").c_str(), 0755);
}

TEST_F(CommandLine, MissingFileLeavesAnExistingProbeFileAsItWas) {
  write("PROVA.TXT", "kept");
  const std::string missing = (dir_ / "nothing.txt").string();
  const Result r = run_engine({missing, folder_}, dir_);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, head(folder_, missing) + " THE FILE \t" + missing + "  IS MISSING.\n PROGRAM STOPS\n");
  EXPECT_EQ(read("PROVA.TXT"), "kept");
  EXPECT_FALSE(fs::exists(dir_ / "PROVAIN.TXT"));
}

TEST_F(CommandLine, PathsAreTakenVerbatim) {
  // Blank runs, a tab and a leading blank stay in the names: the file read is
  // the one named, and the output goes where the folder says.
  fs::create_directory(dir_ / " out  \tdir");
  const std::string project = write("my  project\t.txt", test::diode_project());
  write("my project .txt", "not a project");
  const std::string folder = (dir_ / " out  \tdir").string() + "/";
  const Result r = run_engine({project, folder}, dir_);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.substr(0, head(folder, project).size()), head(folder, project));
  EXPECT_TRUE(fs::exists(dir_ / " out  \tdir" / "PROVAIN.TXT"));

  // A folder without its trailing separator is a prefix of the file names.
  const Result p = run_engine({project, (dir_ / "run1_").string()}, dir_);
  EXPECT_EQ(p.status, 0) << p.out;
  EXPECT_TRUE(fs::exists(dir_ / "run1_PROVA.TXT"));
  EXPECT_TRUE(fs::exists(dir_ / "run1_PROVAIN.TXT"));

  // A folder ending in a blank keeps it in every name, the node table's included.
  const Result b = run_engine({project, (dir_ / "run2 ").string()}, dir_);
  EXPECT_EQ(b.status, 0) << b.out;
  for (const char* name : {"run2 PROVA.TXT", "run2 PROVAIN.TXT", "run2 TAULAMALLES.TXT"})
    EXPECT_TRUE(fs::exists(dir_ / name)) << name;
  EXPECT_FALSE(fs::exists(dir_ / "run2TAULAMALLES.TXT"));
}

TEST_F(CommandLine, InputErrorsAndLimitStopsExitWith255) {
  struct Case {
    std::string content;
    std::string last_line_start;
  } cases[] = {
      {"1\nP 0\nM 0\n", " KESTRAN RUN ERROR [] INPUT FILE "},
      {"1\nP x\n", " KESTRAN RUN ERROR [] INPUT FILE "},
      {"3\n", "  KESTRAN ERROR [        1001 ] INCOMPATIBLE VERSION            3"},
  };
  for (const auto& c : cases) {
    const std::string project = write("bad.txt", c.content);
    const Result r = run_engine({project, folder_}, dir_);
    EXPECT_EQ(r.status, 255) << c.content;
    const std::size_t at = r.out.rfind('\n', r.out.size() - 2);
    EXPECT_EQ(r.out.substr(at + 1, c.last_line_start.size()), c.last_line_start) << r.out;
  }
}

}  // namespace
}  // namespace kestran

namespace kestran {
namespace {

TEST_F(CommandLine, FailedDesignCheckPrintsItsResultLineAndExitsWith255) {
  test::Design d = test::diode_gaas();
  d.parametres[3].value = 20000;  // repetitions: at most 9999
  const std::string project = write("broken.txt", test::diode_project(d));
  const Result r = run_engine({project, folder_}, dir_);
  EXPECT_EQ(r.status, 255);
  std::string buffer = " KESTRAN ERROR [        3039 ] THE NUMBER OF REPETITIONS (REPETITIONS)        20000  CANNOT EXCEED 9999";
  buffer.resize(299, ' ');
  // The result line is the last thing the engine writes.
  const std::string tail = "\n " + buffer + "\n";
  ASSERT_GE(r.out.size(), tail.size()) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_NE(r.out.find(" ** PART 2 ** DONE CORRECTLY\n"), std::string::npos);
  EXPECT_EQ(r.out.find("STARTING"), std::string::npos);
}

}  // namespace
}  // namespace kestran

namespace kestran {
namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The shipped example, run as the design program runs it.
TEST_F(CommandLine, ExampleRunsToItsEnd) {
  const std::string example = std::string(KESTRAN_TEST_DIR) + "/../examples/diode_gaas.txt";
  fs::create_directory(dir_ / "out");
  const std::string out_dir = (dir_ / "out").string() + "/";
  const Result r = run_engine({example, out_dir}, dir_);
  EXPECT_EQ(r.status, 0) << r.out.substr(0, 3000);
  const std::string& o = r.out;

  // The check's progress lines, its result and the start, in this order.
  std::size_t at = 0;
  for (const char* part : {"2", "3", "4", "5", "6", "7", "8", "10"}) {
    const std::size_t p = o.find(std::string(" ** PART ") + part + " ** DONE CORRECTLY\n", at);
    ASSERT_NE(p, std::string::npos) << "PART " << part;
    at = p;
  }
  const std::string ok = " [OK] SIMULATION DESIGN FREE FROM ERRORS";
  const std::string start = "\n " + ok + "\n  STARTING THE SIMULATION....\n INITIALIZING DATA. IT CAN TAKE SEVERAL MINUTES\n";
  const std::size_t s = o.find(start, at);
  ASSERT_NE(s, std::string::npos) << o.substr(0, 3000);

  // Every percentage once, in order, each in its block; the run header and
  // monitor blocks of the example (when it asks for them) sit between them.
  const std::string stars = " " + std::string(44, '*') + "\n";
  auto expect_progress = [&](const std::string& text, const char* where) {
    std::size_t from = 0;
    for (int p = 0; p <= 100; ++p) {
      char line[64];
      std::snprintf(line, sizeof line, " *  SIMULATED TIME:  %11d  %%   *\n", p);
      const std::string block = stars + line + stars + "\n";
      const std::size_t at_block = text.find(block, from);
      ASSERT_NE(at_block, std::string::npos) << where << ": " << p << " %";
      EXPECT_EQ(text.find(line, at_block + block.size()), std::string::npos) << where << ": " << p << " % twice";
      from = at_block + block.size();
    }
    const std::string end = " Simulation ended correctly\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << where;
    EXPECT_EQ(text.find("KESTRAN RUN ERROR"), std::string::npos) << where;
  };
  expect_progress(o.substr(s + start.size()), "stdout");

  // The status file, in the output folder, holds the same blocks from its first line on.
  const std::string status = slurp(dir_ / "out" / "STATUS.TXT");
  const std::string first = " INITIALIZING DATA. IT CAN TAKE SEVERAL MINUTES\n";
  EXPECT_EQ(status.substr(0, first.size()), first);
  expect_progress(status, "STATUS.TXT");
  EXPECT_TRUE(fs::exists(dir_ / "out" / "PROVAIN.TXT"));
  EXPECT_FALSE(fs::exists(dir_ / "STATUS.TXT"));
}

// Resources the system withholds: each stops the run with a message that
// says what is missing and exit status 255, never a silent end, a silent
// kill or a hang. The example runs in about a second.
TEST_F(CommandLine, ResourceFaultsStopTheRunWithAMessage) {
  const std::string example = std::string(KESTRAN_TEST_DIR) + "/../examples/diode_gaas.txt";
  struct Case {
    const char* what;
    void (*in_child)();
    std::string on_stdout;  // found on standard output (read from a file where it is lost)
    std::string on_stderr;
  } cases[] = {
      // Standard output on a full device: every line is lost.
      {"standard output on /dev/full",
       [] {
         const int full = ::open("/dev/full", O_WRONLY);
         if (full >= 0) dup2(full, STDOUT_FILENO);
       },
       "", " KESTRAN RUN ERROR [] CANNOT WRITE THE STANDARD OUTPUT\n"},
      // A file-size limit below the echo file of the input (ulimit -f).
      {"file-size limit",
       [] {
         const rlimit lim{64 * 1024, 64 * 1024};
         setrlimit(RLIMIT_FSIZE, &lim);
       },
       " KESTRAN RUN ERROR [] CANNOT WRITE FILE ", ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    const std::string out_dir = (dir_ / "out").string() + "/";
    // Standard error to a file of the test's own, read after the run.
    static std::string err_path;
    err_path = (dir_ / "stderr.txt").string();
    static void (*prepare)();
    prepare = c.in_child;
    const Result r = run_engine({example, out_dir}, dir_, [] {
      const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, STDERR_FILENO);
      prepare();
    });
    EXPECT_EQ(r.status, 255) << c.what << "\n" << r.out;
    EXPECT_EQ(r.out.find("Simulation ended correctly"), std::string::npos) << c.what;
    if (!c.on_stdout.empty()) {
      EXPECT_NE(r.out.find(c.on_stdout), std::string::npos) << c.what << "\n" << r.out;
    }
    EXPECT_EQ(slurp(dir_ / "stderr.txt"), c.on_stderr) << c.what;
  }
}

// Under a small address-space limit (ulimit -v) the run stops with the
// allocation error before its set-up, where BLAS would retry its work buffer
// forever; with a little more room the run ends correctly.
TEST_F(CommandLine, AddressSpaceLimitStopsTheRunBeforeTheSetUp) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
#endif
#endif
  const std::string example = std::string(KESTRAN_TEST_DIR) + "/../examples/diode_gaas.txt";
  fs::create_directory(dir_ / "out");
  const std::string out_dir = (dir_ / "out").string() + "/";
  const auto started = std::chrono::steady_clock::now();
  const Result r = run_engine({example, out_dir}, dir_, [] {
    // 100 MB, as ulimit -v 100000 sets it; the engine's own alarm ends a hang.
    const rlimit lim{100000 * 1024, 100000 * 1024};
    setrlimit(RLIMIT_AS, &lim);
    alarm(60);
  });
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(r.status, 255) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  EXPECT_NE(r.out.find(" KESTRAN ERROR [       12001 ] ALLOCATE ERROR. NOT ENOUGH MEMORY"), std::string::npos)
      << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);

  // A limit that holds the run is not refused: the GaAs diode on one thread
  // maps at most 200 MB (VmPeak without a limit), and 240 MB lets it end.
  // The BLAS buffer, mapped before the set-up, used to be asked for again on
  // top of it, which refused every limit below about 340 MB.
  const Result fits = run_engine({example, out_dir}, dir_, [] {
    setenv("OMP_NUM_THREADS", "1", 1);
    const rlimit lim{240000 * 1024, 240000 * 1024};
    setrlimit(RLIMIT_AS, &lim);
    alarm(300);
  });
  EXPECT_EQ(fits.status, 0) << fits.out.substr(fits.out.size() > 2000 ? fits.out.size() - 2000 : 0);
  EXPECT_NE(fits.out.find("Simulation ended correctly"), std::string::npos);

  // Pinned to one processor (taskset), BLAS still takes a buffer for every
  // processor of the machine: a limit that holds one buffer but not all of
  // them used to leave the engine retrying forever at 100 % of its core.
  const long machine = sysconf(_SC_NPROCESSORS_CONF);
  if (machine < 2) return;
  static rlim_t pinned_limit;
  pinned_limit = static_cast<rlim_t>(machine) * 128 * 1024 * 1024;
  const auto pinned_start = std::chrono::steady_clock::now();
  const Result pinned = run_engine({example, out_dir}, dir_, [] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
    unsetenv("OMP_NUM_THREADS");
    const rlimit lim{pinned_limit, pinned_limit};
    setrlimit(RLIMIT_AS, &lim);
    alarm(60);
  });
  EXPECT_LT(std::chrono::steady_clock::now() - pinned_start, std::chrono::seconds(30));
  EXPECT_EQ(pinned.status, 255) << pinned.out.substr(pinned.out.size() > 2000 ? pinned.out.size() - 2000 : 0);
  EXPECT_NE(pinned.out.find(" KESTRAN ERROR [       12001 ] ALLOCATE ERROR. NOT ENOUGH MEMORY"), std::string::npos);

}

// A final time below the double range used to read as 0 and the run "ended
// correctly"; like one above the range it stops the engine at its line.
TEST_F(CommandLine, RealsOutsideTheDoubleRangeStopTheRun) {
  const std::string example = slurp(std::string(KESTRAN_TEST_DIR) + "/../examples/diode_gaas.txt");
  const std::size_t at = example.find("\nfinal_time 3 ");
  ASSERT_NE(at, std::string::npos);
  // The whole "final_time 3 <value> " prefix of the line, whatever the shipped value.
  const std::string line = example.substr(at, example.find(' ', at + 14) + 1 - at);
  const int line_no = 2 + static_cast<int>(std::count(example.begin(), example.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  for (const char* value : {"1e-400", "1e400"}) {
    std::string project = example;
    project.replace(at, line.size(), "\nfinal_time 3 " + std::string(value) + " ");
    const std::string path = write("project.txt", project);
    const Result r = run_engine({path, folder_}, dir_);
    EXPECT_EQ(r.status, kExitError) << value;
    EXPECT_EQ(r.out.find("Simulation ended correctly"), std::string::npos) << value;
    const std::size_t e = r.out.find(" KESTRAN RUN ERROR");
    ASSERT_NE(e, std::string::npos) << value << r.out;
    EXPECT_EQ(r.out.substr(e), test::input_error(path, line_no, "\"" + std::string(value) + "\" IS OUT OF RANGE"));
  }
}

}  // namespace
}  // namespace kestran

namespace kestran {
namespace {

// 2^31 particle slots, more than 700 GB for the particle bank alone, used to
// reach the allocation error, which names no setting: the design check now
// refuses the count by name and the engine exits with 255. (Runs past the
// memory within the ranges stop with the allocation error: the address-space
// test above and the oversized-runs test.)
TEST_F(CommandLine, RunBeyondTheMemoryIsRefusedNamingTheCount) {
  const std::string project =
      write("huge.txt", test::example_with("diode_gaas.txt", "particle_slots", "2147483647"));
  const Result r = run_engine({project, folder_}, dir_);
  EXPECT_EQ(r.status, 255) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  EXPECT_EQ(r.out.find("\n  STARTING THE SIMULATION....\n"), std::string::npos);
  EXPECT_NE(r.out.find(" KESTRAN ERROR [        3097 ] THE NUMBER OF PARTICLE SLOTS (PARTICLE_SLOTS)"), std::string::npos)
      << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  EXPECT_EQ(r.out.find("Simulation ended correctly"), std::string::npos);
}

}  // namespace
}  // namespace kestran

namespace kestran {
namespace {

// `text` with the first property `name` after the name line `block` of a
// volume or a material (from the start of the file when `block` is empty) set
// to `value`.
std::string with_in_block(const std::string& text, const std::string& block, const std::string& name,
                          const std::string& value) {
  const std::size_t b = block.empty() ? 0 : text.find("\n" + block + "\r\n");
  const std::size_t at = b == std::string::npos ? b : text.find("\n" + name + " ", b);
  EXPECT_NE(at, std::string::npos) << block << " " << name;
  if (at == std::string::npos) return text;
  const std::size_t type_end = text.find(' ', at + name.size() + 2);
  const std::size_t value_end = text.find(' ', type_end + 1);
  return text.substr(0, type_end + 1) + value + text.substr(value_end);
}

// A shipped diode with quasi-neutral contacts: a charge layer 2 nm wide, a
// 40-level Fermi table from -0.3 to 0.2 eV scanned with 5000 injection runs
// a level (a 30 nm x 30 nm contact injects about 0.1 electron in a 1 fs
// run), windows of ten Poisson steps.
std::string neutral_project(const std::string& example, const std::string& final_time) {
  std::string p = test::example_with(example, "final_time", final_time);
  p = with_in_block(p, "", "neutrality_file", "1");
  const std::pair<const char*, const char*> contacte[] = {
      {"neutrality", "1"},       {"neutral_model", "2e-9"},   {"contact_length", "5e-9"},
      {"neutral_p52", "1e-13"},  {"neutral_average", "1e-14"}, {"neutral_filter", "1e-14"},
      {"fermi_levels", "40"},    {"fermi_emin", "-0.3"},      {"fermi_emax", "0.2"},
      {"neutral_step", "1e5"},   {"fermi_runs", "5000"},      {"fermi_p62", "1"},
      {"fermi_p63", "2"}};
  for (const char* vol : {"SOURCE", "DRAIN"})
    for (const auto& [name, value] : contacte) p = with_in_block(p, vol, name, value);
  return p;
}

// The GaAs diode so, with the k histograms on; 200 time steps.
std::string neutral_diode() {
  return with_in_block(neutral_project("diode_gaas.txt", "2e-13"), "", "k_distribution", "1");
}

// Settings that used to turn the contacts' Fermi levels or a result file into
// infinities while the run "ended correctly" stop it before the first time
// step; the same device with valid settings runs to its end with finite records.
TEST_F(CommandLine, SettingsThatDivideByZeroStopBeforeTheFirstStep) {
  struct Row {
    const char* what;
    std::string project;
    const char* stop;  // the run error, or nullptr for a run that must end correctly
  };
  const std::string base = neutral_diode();
  // Refused by the design check now, before the run starts.
  std::string no_bin_above =
      " KESTRAN ERROR [        3095 ] THE NUMBER OF K BINS ABOVE ZERO (NK_DIST_ABOVE)            0  MUST LIE BETWEEN 0 "
      "AND 10000, AND BE AT LEAST 1 WHILE K_DISTRIBUTION IS ON";
  no_bin_above.resize(299, ' ');
  no_bin_above += "\n";
  const Row rows[] = {
      {"valid, no k bin below zero", with_in_block(base, "", "nk_dist_below", "0"), nullptr},
      {"layer of no width, as every shipped example has it",
       with_in_block(with_in_block(base, "SOURCE", "neutral_model", "0"), "DRAIN", "neutral_model", "0"),
       " KESTRAN RUN ERROR [] QUASINEUTRAL SOURCE CONTACT SOURCE: NEUTRAL_MODEL, THE WIDTH OF ITS CHARGE LAYER, MUST "
       "BE POSITIVE\n"},
      {"undoped contact material", with_in_block(base, "Contact", "doping", "0"),
       " KESTRAN RUN ERROR [] QUASINEUTRAL SOURCE CONTACT SOURCE: THE DOPING OF ITS MATERIAL Contact MUST NOT BE "
       "ZERO\n"},
      {"neutral_p50 0", with_in_block(base, "SOURCE", "neutral_p50", "0"),
       " KESTRAN RUN ERROR [] QUASINEUTRAL SOURCE CONTACT SOURCE: NEUTRAL_P50 MUST NOT BE ZERO\n"},
      {"neutral_charge_fac 0", with_in_block(base, "DRAIN", "neutral_charge_fac", "0"),
       " KESTRAN RUN ERROR [] QUASINEUTRAL DRAIN CONTACT DRAIN: NEUTRAL_CHARGE_FAC MUST NOT BE ZERO\n"},
      // Two 1 fs runs a level inject about 0.2 electron: a table flat up to
      // 0.08 eV, on which the walks ratcheted both Fermi levels to 0.31 eV
      // and the planes to 2.6 times the donors' charge in electrons.
      {"a Fermi-level scan of two runs a level",
       with_in_block(with_in_block(base, "SOURCE", "fermi_runs", "2"), "DRAIN", "fermi_runs", "2"),
       " KESTRAN RUN ERROR [] QUASINEUTRAL SOURCE CONTACT SOURCE: ITS FERMI-LEVEL SCAN FINDS NO ELECTRON AT ITS FERMI "
       "LEVEL  0.41800E-001 EV: THE TABLE IS FLAT UP TO {} EV. RAISE FERMI_RUNS (THE INJECTION RUNS PER SCANNED LEVEL) "
       "OR THE CONTACT'S CROSS-SECTION\n"},
      {"k histograms without a bin above zero", with_in_block(base, "", "nk_dist_above", "0"), no_bin_above.c_str()},
  };
  const fs::path out = dir_ / "run";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string tail;
    const Result res = run_into(out, r.project, tail);
    if (!r.stop) {
      EXPECT_EQ(res.status, 0) << tail;
      EXPECT_TRUE(ends_ok(res.out)) << tail;
      for (const char* f : {"NEUTRALITY1000000.TXT", "KDISTRIBUTIONAXIS.TXT"}) {
        const std::string text = slurp(out / f);
        EXPECT_FALSE(text.empty()) << f;
        for (const char* bad : {"NaN", "Infinity"}) EXPECT_EQ(text.find(bad), std::string::npos) << f;
      }
      continue;
    }
    // "{}" stands for a number the row does not pin (it comes from a random scan).
    const std::string text = r.stop;
    const std::size_t gap = text.find("{}");
    const std::string stop = gap == std::string::npos ? text : text.substr(gap + 2);
    EXPECT_EQ(res.status, kExitError) << tail;
    ASSERT_GE(res.out.size(), stop.size()) << tail;
    EXPECT_EQ(res.out.substr(res.out.size() - stop.size()), stop) << tail;
    if (gap != std::string::npos) {
      EXPECT_NE(res.out.find(text.substr(0, gap)), std::string::npos) << tail;
    }
    EXPECT_EQ(res.out.find("SIMULATED TIME"), std::string::npos) << tail;
  }
}

// At zero bias a quasi-neutral contact must settle at the Fermi level of its
// doping: n = Nc F1/2((F - Ec) / kT) = 1e24 m^-3 at 300 K, with Nc of the
// density-of-states mass of all the valleys: one Gamma valley of 0.067 m0 in
// GaAs (0.0419 eV), six X valleys of (0.916 x 0.196^2)^(1/3) m0 in Si
// (-0.0860 eV). The levels are read over the second half of 3 ps; the planes
// hold a few electrons each, so the levels wander by about kT. The contact
// planes themselves are then neutral: their electrons are the donors' number.
TEST_F(CommandLine, QuasiNeutralContactsSettleAtTheDopingsFermiLevel) {
  struct Row {
    const char* example;
    double mass;     // density-of-states mass of one valley [m0]
    double valleys;
    double f_catalogue;  // the catalogue's figure [eV]
    double mean_tol;     // bound on the two contacts' mean level [kT]
  };
  const Row devices[] = {
      {"diode_gaas_scattering.txt", 0.067, 1, 0.0419, 0.5},
      // Before, the source's level ran to the bottom of its table (-0.23 eV)
      // within 0.23 ps and the run stopped there. Later both levels held 0.5
      // to 0.6 kT above the doping's level with 36 to 40 % of the first
      // planes' electrons missing: injected electrons started one cell in, so
      // those planes held only the electrons on their way out.
      {"diode_si_scattering.txt", std::cbrt(0.916 * 0.196 * 0.196), 6, -0.0860, 0.5},
  };
  const double kt = examples::kKb * 300.0 / examples::kQ;
  for (const Row& row : devices) {
    SCOPED_TRACE(row.example);
    std::string p = neutral_project(row.example, "3e-12");
    for (const char* v : {"dc_v0", "dc_v1", "dc_v2"}) p = with_in_block(p, "DRAIN", v, "0");
    const fs::path out = dir_ / "run";
    fs::remove_all(out);
    fs::create_directory(out);
    const Result res = run_engine({write("project.txt", p), out.string() + "/"}, dir_);
    ASSERT_TRUE(ends_ok(res.out)) << res.out.substr(res.out.size() > 3000 ? res.out.size() - 3000 : 0);
    EXPECT_EQ(res.out.find("KESTRAN RUN ERROR"), std::string::npos);
    // Before, two searches ran on the set-up's empty device, from zero fields
    // 1e7 V/m away, and both stopped at their pass cap with this warning.
    EXPECT_EQ(res.out.find("SELF-CONSISNTENT"), std::string::npos) << res.out.substr(0, 3000);

    const double nc = row.valleys * 2.0 *
                      std::pow(row.mass * examples::kM0 * examples::kKb * 300.0 /
                                   (2.0 * std::numbers::pi * examples::kHbar * examples::kHbar),
                               1.5);
    double lo = -10, hi = 20;  // eta of n = 1e24 by bisection
    for (int i = 0; i < 60; ++i) {
      const double mid = (lo + hi) / 2;
      (nc * examples::fermiDiracHalf(mid) < 1e24 ? lo : hi) = mid;
    }
    const double f_eq = lo * kt;
    ASSERT_NEAR(f_eq, row.f_catalogue, 0.0002);

    std::ifstream in(out / "NEUTRALITY1000000.TXT");
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
      std::istringstream ls(line);
      std::vector<double> r;
      for (double x; ls >> x;) r.push_back(x);
      ASSERT_EQ(r.size(), 17u) << line;
      rows.push_back(r);
    }
    ASSERT_EQ(rows.size(), 300u);
    double fs = 0, fd = 0, qs = 0, qd = 0;
    for (std::size_t i = rows.size() / 2; i < rows.size(); ++i) {
      fs += rows[i][9], fd += rows[i][10];
      qs += rows[i][5], qd += rows[i][6];
    }
    const double half = double(rows.size() / 2);
    fs /= half, fd /= half, qs /= half, qd /= half;
    // Net plane charge over the donors' charge, 1.6e5 C/m^3: within 0.1 of
    // zero (before, 0.30 to 0.42 short). A plane holds 3.6 donors, and a
    // mean over 1 ps scatters by about 0.1 of them.
    EXPECT_NEAR(qs / 1.6e5, 0.0, 0.2) << "source plane";
    EXPECT_NEAR(qd / 1.6e5, 0.0, 0.2) << "drain plane";
    // Before, both GaAs levels ran to an end of their table (0.31 eV) and stayed.
    EXPECT_NEAR(fs, f_eq, kt) << "source";
    EXPECT_NEAR(fd, f_eq, kt) << "drain";
    EXPECT_NEAR((fs + fd) / 2, f_eq, row.mean_tol * kt);
    // The contacts keep their voltages: the model moves them by a few mV.
    for (std::size_t i = rows.size() / 2; i < rows.size(); ++i) {
      EXPECT_NEAR(rows[i][1], 0.0, 0.05);
      EXPECT_NEAR(rows[i][2], 0.0, 0.05);
    }
  }
}

// A contact the model cannot hold neutral stops the run, naming it. With a
// 10 nm layer at 0 V the Si diode's contacts ran off: both levels at the
// bottom of their tables, their planes holding tens of times their donors'
// electrons, the contact voltages hundreds of volts, and the run "ended
// correctly" after 2000 warnings of the search.
TEST_F(CommandLine, QuasiNeutralContactThatRunsOffStopsNamingIt) {
  std::string p = neutral_project("diode_si_scattering.txt", "1e-12");
  for (const char* v : {"dc_v0", "dc_v1", "dc_v2"}) p = with_in_block(p, "DRAIN", v, "0");
  for (const char* vol : {"SOURCE", "DRAIN"}) p = with_in_block(p, vol, "neutral_model", "10e-9");
  std::string tail;
  const Result res = run_into(dir_ / "run", p, tail);
  EXPECT_EQ(res.status, kExitError) << tail;
  EXPECT_FALSE(ends_ok(res.out)) << tail;
  EXPECT_NE(res.out.find(" KESTRAN RUN ERROR [] QUASINEUTRAL DRAIN CONTACT DRAIN: THE NEUTRALITY MODEL CANNOT HOLD "
                         "IT NEUTRAL: ITS PLANE CHARGE IS "),
            std::string::npos)
      << tail;
}

// At 3 V the drain's first plane is depleted and its Fermi level walks down
// to the bottom of its table; there its charge layer widens. Before, the
// filter brought the level only a share of the way to the bottom at each
// step, the layer never widened, and the run stopped at 0.16 ps (GaAs) or
// 0.38 ps (Si) with "CANNOT HOLD IT NEUTRAL" on the drain.
TEST_F(CommandLine, QuasiNeutralDrainAtThreeVoltsWidensItsLayer) {
  for (const char* example : {"diode_gaas_scattering.txt", "diode_si_scattering.txt"}) {
    SCOPED_TRACE(example);
    std::string p = neutral_project(example, "5e-13");
    for (const char* v : {"dc_v0", "dc_v1", "dc_v2"}) p = with_in_block(p, "DRAIN", v, "3");
    const fs::path out = dir_ / "run";
    std::string tail;
    const Result res = run_into(out, p, tail);
    EXPECT_EQ(res.status, 0) << tail;
    EXPECT_TRUE(ends_ok(res.out)) << tail;
    EXPECT_EQ(res.out.find("CANNOT HOLD IT NEUTRAL"), std::string::npos) << tail;
    std::ifstream in(out / "NEUTRALITY1000000.TXT");
    std::vector<double> last;
    for (std::string line; std::getline(in, line);) {
      std::istringstream ls(line);
      last.clear();
      for (double x; ls >> x;) last.push_back(x);
    }
    ASSERT_EQ(last.size(), 17u);
    EXPECT_GT(last[14], 0.0) << "the drain's extra layer width";
    EXPECT_NEAR(last[2], 3.0, 0.5) << "the drain voltage";
  }
}

}  // namespace
}  // namespace kestran

namespace kestran {
namespace {

// Runs whose settings leave a result empty say so and still end correctly: a
// map averaged from after the run's end, a transmission study of a device
// without wave packets. With the shipped settings neither warning shows.
TEST_F(CommandLine, RunsThatWouldLeaveAResultEmptySaySo) {
  std::string base = test::example_with("diode_gaas.txt", "final_time", "2e-13");
  base = with_in_block(base, "", "average_from", "1e-13");
  const fs::path out = dir_ / "run";
  const std::string map = " KESTRAN RUN WARNING [] THE MAP " + (out / "XYZDISTRIBUTION1000000.TXT").string() +
                          " AVERAGES NO POISSON STEP";
  const std::string study =
      " KESTRAN RUN WARNING [] THE TRANSMISSION STUDY NEEDS SCHROEDINGER OR DIRAC WAVE PACKETS: ITS FILES WERE NOT "
      "WRITTEN\n";
  struct Row {
    const char* what;
    std::string project;
    bool map, study;  // the warnings expected
  } rows[] = {
      {"shipped settings", base, false, false},
      {"averages from after the end", with_in_block(base, "", "average_from", "3e-13"), true, false},
      {"averages from the last step", with_in_block(base, "", "average_from", "2e-13"), false, false},
      {"transmission study of classical electrons", with_in_block(base, "", "transmission_sweep", "1"), false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::string tail;
    const Result res = run_into(out, r.project, tail);
    EXPECT_EQ(res.status, 0) << tail;
    EXPECT_TRUE(ends_ok(res.out)) << tail;
    EXPECT_EQ(res.out.find(map) != std::string::npos, r.map) << tail;
    EXPECT_EQ(res.out.find(study) != std::string::npos, r.study) << tail;
    EXPECT_FALSE(fs::exists(out / "TRANSMISSION_EVOLUTION.TXT"));
  }
}

}  // namespace
}  // namespace kestran

namespace kestran {
namespace {

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every repetition starts afresh: a scheduled electron in a run without a
// random draw gives bit-identical repetitions (the schedule switched itself
// off after the first, and the others ran empty), and a series capacitor
// starts each repetition uncharged (it carried the charge of the one before,
// its drain 0.09 V lower at each start).
TEST_F(CommandLine, RepetitionsStartAfresh) {
  {
    SCOPED_TRACE("scheduled electron");
    const std::string p = test::example_edited(
        "barrier_schrodinger.txt", {{"", "repetitions", "2"}, {"", "continuous_injection", "0"}, {"", "inj1_active", "1"},
                                    {"", "inj1_kx", "3e8"}, {"", "inj1_time", "1e-15"}, {"", "inj1_monitor", "1"},
                                    {"", "final_time", "1e-13"}, {"", "lifetime", "1e-13"}, {"", "frames", "0"}});
    ASSERT_FALSE(p.empty());
    const fs::path out = dir_ / "scheduled";
    std::string tail;
    const Result res = run_into(out, p, tail);
    ASSERT_TRUE(ends_ok(res.out)) << tail;
    int compared = 0;
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      const std::size_t at = name.rfind("1000000.TXT");
      if (at == std::string::npos || at + 11 != name.size()) continue;
      const std::string first = read_text(e.path());
      for (const char* rep : {"1000001.TXT", "1000002.TXT"}) {
        const std::string other = read_text(out / (name.substr(0, at) + rep));
        EXPECT_EQ(other, first) << name.substr(0, at) << rep;
      }
      ++compared;
    }
    EXPECT_GE(compared, 10);
    EXPECT_NE(read_text(out / "TRAJECTORY1000002.TXT"), "");
  }
  {
    SCOPED_TRACE("series capacitor");
    const std::string p = test::example_edited(
        "diode_gaas_scattering.txt",
        {{"", "repetitions", "2"}, {"", "final_time", "1e-12"}, {"", "lifetime", "1e-12"}, {"", "reservoir_file", "1"},
         {"SOURCE", "dc_v1", "-0.5"}, {"DRAIN", "dc_ramp", "0"}, {"DRAIN", "circuit", "1"},
         {"DRAIN", "circuit_model", "4"}, {"DRAIN", "circuit_r", "50"}, {"DRAIN", "circuit_f", "1e-16"}});
    ASSERT_FALSE(p.empty());
    const fs::path out = dir_ / "capacitor";
    std::string tail;
    const Result res = run_into(out, p, tail);
    ASSERT_TRUE(ends_ok(res.out)) << tail;
    for (const char* rep : {"RESERVOIR1000000.TXT", "RESERVOIR1000001.TXT", "RESERVOIR1000002.TXT"}) {
      SCOPED_TRACE(rep);
      // The first record: time, then (volume, potential) pairs; the drain's second.
      std::istringstream first(read_text(out / rep));
      double t = 0, vs = 0, vd = 0, source = 0, drain = 0;
      ASSERT_TRUE(first >> t >> vs >> source >> vd >> drain);
      EXPECT_EQ(source, -0.5);
      // One Poisson step of charging from rest: 1e-4 V at most, against the
      // tenths of a volt a repetition ends with.
      EXPECT_LT(std::fabs(drain), 1e-3);
    }
  }
}

}  // namespace
}  // namespace kestran
