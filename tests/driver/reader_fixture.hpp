// Runs the engine's reader in-process on project files written by the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "check/memoria.hpp"
#include "common/blocks/reset.hpp"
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

// One change to a shipped example: the value of property `name` of the
// material or volume `object` (empty: the general list), or with name "V"
// the three geometry units of the scale line.
struct ExampleEdit {
  std::string object;
  std::string name;
  std::string value;
};

// A shipped example with the edits applied; empty when the example or one
// of the properties is missing. An object's name is the one-word line that
// follows a property line or a section header.
inline std::string example_edited(const std::string& example, const std::vector<ExampleEdit>& edits) {
  std::string text = example_with(example);
  if (text.empty()) return {};
  std::vector<std::string> ls;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    ls.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  auto words = [](const std::string& l) {
    std::vector<std::string> w;
    std::istringstream in(l);
    for (std::string t; in >> t;) w.push_back(t);
    return w;
  };
  auto is_name = [](const std::string& t) {
    if (t.empty() || !std::isalpha(static_cast<unsigned char>(t[0]))) return false;
    for (char c : t)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '+' && c != '-') return false;
    return true;
  };
  auto is_property = [&](const std::vector<std::string>& w) {
    // name, type (or a condition's count of sub-properties), value, help
    if (w.size() < 3 || !is_name(w[0]) || w[1].empty()) return false;
    for (char c : w[1])
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
  };
  std::vector<int> done(edits.size(), 0);
  std::string object;
  bool after_property = false;
  for (std::string& l : ls) {
    const std::vector<std::string> w = words(l);
    if (w.size() == 1 && is_name(w[0]) && after_property) object = w[0];
    after_property = !w.empty() && (is_property(w) || w[0] == "M" || w[0] == "V");
    for (std::size_t e = 0; e < edits.size(); ++e) {
      const ExampleEdit& x = edits[e];
      if (x.name == "V" && w.size() == 5 && w[0] == "V") {
        l = "V " + x.value + " " + w[4] + (l.back() == '\r' ? "\r" : "");
        ++done[e];
      } else if (is_property(w) && w[0] == x.name && x.object == object) {
        // name, type, value, help: only the value changes.
        const std::size_t type_end = l.find(' ', x.name.size() + 1);
        const std::size_t value_end = l.find_first_of(" \r", type_end + 1);
        l = l.substr(0, type_end + 1) + x.value + (value_end == std::string::npos ? "" : l.substr(value_end));
        ++done[e];
      }
    }
  }
  for (int d : done)
    if (d == 0) return {};
  std::string out;
  for (std::size_t i = 0; i < ls.size(); ++i) out += ls[i] + (i + 1 < ls.size() ? "\n" : "");
  return out;
}

}  // namespace kestran::test
