// A shipped example taken through the engine's run set-ups in process, and
// the fixture that frees what they allocated.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "check/memoria.hpp"
#include "common/blocks/reset.hpp"
#include "common/folder_lock.hpp"
#include "common/operacions.hpp"
#include "common/stop.hpp"
#include "driver/feines_previes.hpp"
#include "driver/gestor_memoria_cos.hpp"
#include "driver/lectura.hpp"
#include "example_fixture.hpp"

namespace examples {

class RunSetUpTest : public RepositoryTest {
 protected:
  void TearDown() override {
    kestran::gestor_memoria_global_final_cos();
    kestran::gestor_memoria_global_final();
    kestran::reset_blocks();
    RepositoryTest::TearDown();
  }
};

// Reads the project `path` with its results going to `folder` (ending in
// '/') and runs `steps` of the engine after it, with the operations table
// as built. Returns the text of the stop that ended them, if one did; what
// the engine printed is left in `out`.
inline std::optional<std::string> stopOfRun(const std::string& path, const std::string& folder,
                                            const std::function<void()>& steps, std::string& out) {
  using namespace kestran;
  reset_blocks();
  restore_operacions();
  const char* argv[] = {"KESTRANCOM", path.c_str(), folder.c_str()};
  ::testing::internal::CaptureStdout();
  std::optional<std::string> stop;
  try {
    lectura_fitxer_entrada(3, argv);
    steps();
  } catch (const EngineStop& s) {
    stop = s.text;
  }
  out = ::testing::internal::GetCapturedStdout();
  // The in-process run ends here: its output folder is free for the next run.
  release_output_folder();
  return stop;
}

// The same, where a stop fails the test with the tail of what the engine printed.
inline void runEngine(const std::string& path, const std::string& folder, const std::function<void()>& steps) {
  std::string out;
  ASSERT_FALSE(stopOfRun(path, folder, steps, out)) << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
}

// The set-ups up to the first repetition's.
inline void runSetUps(const std::string& path, const std::string& folder) {
  runEngine(path, folder, [] {
    kestran::gestor_memoria_global_inici_cos();
    kestran::feines_previes_unica();
    kestran::feines_previes_a_dts();
  });
}

}  // namespace examples
