// KESTRANCOM: the console engine.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "common/fortran_format.hpp"
#include "common/progres.hpp"
#include "common/stop.hpp"
#include "driver/principal.hpp"

int main(int argc, char** argv) {
  using namespace kestran;
  try {
    kestrancom(argc, argv);
  } catch (const EngineStop& stop) {
    // Every stop has written its own lines; files close as the stack unwinds.
    tanca_fitxer_estat();
    std::fflush(stdout);
    return stop.status;
  } catch (const std::exception& e) {
    put_line(stdout, std::string(" KESTRAN RUN ERROR [] ") + e.what());
    tanca_fitxer_estat();
    return kExitError;
  }
  std::fflush(stdout);
  return kExitOk;
}
