// Runs the engine's reader in-process on project files written by the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "check/memoria.hpp"
#include "common/blocks.hpp"
#include "common/stop.hpp"
#include "driver/lectura.hpp"
#include "fixtures/diode_gaas.hpp"
#include "fixtures/project_text.hpp"

namespace kestran::test {

namespace fs = std::filesystem;

// Lines joined with the line end the design program writes (or another).
inline std::string lines(const std::vector<std::string>& ls, const std::string& eol = "\n") {
  std::string s;
  for (const auto& l : ls) s += l + eol;
  return s;
}

struct ReaderRun {
  std::optional<int> stop;  // exit status of the stop; empty when the reader returned
  std::string out;          // standard output
};

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_blocks();
    char tmpl[] = "/tmp/kestran_reader_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    folder_ = dir_.string() + "/";
  }
  void TearDown() override {
    gestor_memoria_global_final();
    fs::remove_all(dir_);
  }

  std::string write(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  std::string read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs the whole reader (with the design check), or with `check` false
  // only its reading half.
  ReaderRun run(const std::vector<std::string>& args, bool check = true) {
    std::vector<const char*> argv{"KESTRANCOM"};
    for (const auto& a : args) argv.push_back(a.c_str());
    ReaderRun r;
    ::testing::internal::CaptureStdout();
    try {
      if (check)
        lectura_fitxer_entrada(static_cast<int>(argv.size()), argv.data());
      else
        lectura_projecte(static_cast<int>(argv.size()), argv.data());
    } catch (const EngineStop& s) {
      r.stop = s.status;
    }
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
  }

  // Writes the project and reads it with the test folder as output folder:
  // read_project runs the whole reader and the design check, read_only the
  // reading alone (for projects that are about the file, not the design).
  ReaderRun read_project(const std::string& content) {
    path_ = write("project.txt", content);
    return run({path_, folder_});
  }
  ReaderRun read_only(const std::string& content) {
    path_ = write("project.txt", content);
    return run({path_, folder_}, false);
  }

  fs::path dir_;
  std::string folder_;
  std::string path_;
};

// The stdout line of an input error for the project file at `line`.
inline std::string input_error(const std::string& path, int line, const std::string& what) {
  return " KESTRAN RUN ERROR [] INPUT FILE " + path + " LINE " + std::to_string(line) + ": " + what + "\n";
}

// The smallest file the reader takes: version, empty lists. The design check
// refuses it; tests of the reading alone use it.
inline const std::vector<std::string> kEmptyProject = {"1", "P 0", "M 0", "V 1e-10 1e-10 1e-10 0"};

// The shared diode as the design program saves it: a project that passes the
// whole design check.
inline std::string diode_project(const Design& d = diode_gaas()) {
  ProjectTextOptions o;
  o.scale[0] = o.scale[1] = o.scale[2] = 1e-9;  // nanometres
  return project_text(d, o);
}

// A shipped example project with the value of the general-list property
// `name` replaced (an empty name leaves it as shipped); empty when the
// example or the property is missing.
inline std::string example_with(const std::string& example, const std::string& name = "",
                                const std::string& value = "") {
  std::ifstream in(std::string(KESTRAN_TEST_DIR) + "/../examples/" + example, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  if (name.empty()) return text;
  // A property line: name, type, value, help text.
  const std::size_t at = text.find("\n" + name + " ");
  if (at == std::string::npos) return {};
  const std::size_t type_end = text.find(' ', at + name.size() + 2);
  const std::size_t value_end = text.find(' ', type_end + 1);
  if (type_end == std::string::npos || value_end == std::string::npos) return {};
  return text.substr(0, type_end + 1) + value + text.substr(value_end);
}

}  // namespace kestran::test
