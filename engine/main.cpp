// KESTRANCOM: the console engine.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>

#include "common/fortran_format.hpp"
#include "common/progres.hpp"
#include "common/stop.hpp"
#include "driver/principal.hpp"

namespace {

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
