// libFuzzer harness: the engine's project-file reader followed by the design
// check in engine mode, on arbitrary bytes. A stop of the engine (EngineStop)
// is a normal outcome; a crash, a sanitizer report or a hang is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "check/memoria.hpp"
#include "common/blocks/reset.hpp"
#include "common/stop.hpp"
#include "driver/lectura.hpp"

namespace {

std::string folder;   // the output folder, with its separator
std::string project;  // the project file written for each input

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/kestran_fuzz_engine_XXXXXX";
  if (mkdtemp(tmpl) == nullptr) std::abort();
  folder = std::string(tmpl) + "/";
  project = folder + "project.txt";
  // The reader and the check print every step; only libFuzzer's own lines matter here.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(project.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  kestran::reset_blocks();
  const char* argv[] = {"KESTRANCOM", project.c_str(), folder.c_str()};
  try {
    kestran::lectura_fitxer_entrada(3, argv);
  } catch (const kestran::EngineStop&) {
  }
  kestran::gestor_memoria_global_final();
  return 0;
}
