// Result files written into a folder of the test's own, read back line by line.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/blocks/design.hpp"
#include "common/blocks/reset.hpp"
#include "common/blocks/run.hpp"
#include "results/result.hpp"

namespace kestran::test {

namespace fs = std::filesystem;

inline std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines of a result file; every line must end with CR LF.
inline std::vector<std::string> lines_of(const fs::path& p) {
  const std::string text = read_all(p);
  std::vector<std::string> out;
  std::size_t b = 0;
  while (b < text.size()) {
    const std::size_t e = text.find("\r\n", b);
    EXPECT_NE(e, std::string::npos) << "unterminated line in " << p;
    if (e == std::string::npos) break;
    out.push_back(text.substr(b, e - b));
    b = e + 2;
  }
  return out;
}

// The values of one line of 13-character fields, each followed by one blank.
inline std::vector<double> values(const std::string& line) {
  std::vector<double> v;
  for (std::size_t b = 0; b + 13 <= line.size() + 1; b += 14) v.push_back(std::stod(line.substr(b, 13)));
  return v;
}

inline std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ResultFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_blocks();
    dir_ = fs::temp_directory_path() / ("kestran_results_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    volum.carpeta_sortida = dir_.string() + "/";
    varsimul_clasica2.etiqueta = "1010001";
  }
  void TearDown() override {
    close_ficheros();
    reset_blocks();
    fs::remove_all(dir_);
  }
  fs::path file(const std::string& name) const { return dir_ / name; }

  // A current box of n volume entries with the given volume numbers.
  void current_box(std::vector<int32_t> vols) {
    omega.omega_nvol = static_cast<int32_t>(vols.size());
    ASSERT_EQ(definicionsdeldispositiu2.pv.allocate(1, 6, 1, std::max<long>(1, vols.size())), 0);
    for (std::size_t i = 0; i < vols.size(); ++i) definicionsdeldispositiu2.pv(1, static_cast<long>(i + 1)).ivol = vols[i];
  }

  fs::path dir_;
};

}  // namespace kestran::test
