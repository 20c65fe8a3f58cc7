// KESTRANCOM: the console engine.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/farray.hpp"
#include "common/fortran_format.hpp"
#include "common/progres.hpp"
#include "common/stop.hpp"
#include "driver/principal.hpp"

namespace {

// Runs before any library's own start-up (the executable's pre-initialisation
// functions come before every shared library's initialisers). The OpenMP
// build of OpenBLAS takes a 128 MiB work buffer for each of OpenMP's threads
// (OMP_NUM_THREADS, else one per processor of the machine, whatever the
// process's CPU set: a run under taskset takes all of them) as it loads,
// and where the address-space limit (ulimit -v) cannot hold them it retries
// forever: the engine stops at once with the allocation error instead. Only
// system calls here: neither the C nor the C++ library has started yet.
unsigned long long positive_number(const char* c) {
  unsigned long long v = 0;
  for (; c && *c >= '0' && *c <= '9'; ++c) v = v * 10 + unsigned(*c - '0');
  return v;
}

void address_space_at_start(int, char**, char** envp) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_AS, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return;
  unsigned long long threads = 0;
  for (char** e = envp; e && *e; ++e) {
    const char* v = *e;
    const char* key = "OMP_NUM_THREADS=";
    while (*key && *v == *key) ++v, ++key;
    if (*key == '\0') threads = positive_number(v);
  }
  if (threads == 0) {
    cpu_set_t cpus;
    threads = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? unsigned(CPU_COUNT(&cpus)) : 1;
    const long machine = ::sysconf(_SC_NPROCESSORS_CONF);
    if (machine > 0 && static_cast<unsigned long long>(machine) > threads) threads = static_cast<unsigned long long>(machine);
  }
  char text[64] = {};
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return;
  const unsigned long long used = positive_number(text) * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE));
  const unsigned long long need = (threads ? threads : 1) * kestran::detail::kRunAddressSpace;
  if (lim.rlim_cur > used && lim.rlim_cur - used >= need) return;
  static const char line[] = " KESTRAN ERROR [       12001 ] ALLOCATE ERROR. NOT ENOUGH MEMORY\n";
  [[maybe_unused]] const ssize_t w = ::write(STDOUT_FILENO, line, sizeof line - 1);
  ::_exit(255);
}
[[gnu::used, gnu::section(".preinit_array")]] void (*const address_space_check)(int, char**, char**) =
    address_space_at_start;

// The engine's lines are its report: a run whose standard output was lost (a
// full device) has not ended correctly, whatever it printed.
int with_standard_output_checked(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  std::fputs(" KESTRAN RUN ERROR [] CANNOT WRITE THE STANDARD OUTPUT\n", stderr);
  return kestran::kExitError;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestran;
  // Beyond a file-size limit a write must fail and be reported by the checked
  // writers, not kill the engine without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    kestrancom(argc, argv);
  } catch (const EngineStop& stop) {
    // Every stop has written its own lines; files close as the stack unwinds.
    tanca_fitxer_estat();
    return with_standard_output_checked(stop.status);
  } catch (const std::system_error& e) {
    // A thread refused by the system: its text alone ("Resource temporarily
    // unavailable") would not say what is missing.
    const bool no_thread = e.code() == std::errc::resource_unavailable_try_again;
    put_line(stdout, std::string(" KESTRAN RUN ERROR [] ") +
                         (no_thread ? "cannot start a thread: not enough memory or processes" : e.what()));
    tanca_fitxer_estat();
    return with_standard_output_checked(kExitError);
  } catch (const std::exception& e) {
    put_line(stdout, std::string(" KESTRAN RUN ERROR [] ") + e.what());
    tanca_fitxer_estat();
    return with_standard_output_checked(kExitError);
  }
  return with_standard_output_checked(kExitOk);
}
