// What the start of a run says about its output path: a folder named
// without its final "/" (the files go beside it), and the result files an
// earlier run left there (those this run does not write again stay).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/folder_lock.hpp"
#include "reader_fixture.hpp"

namespace kestran {
namespace {

namespace fs = std::filesystem;
using test::kEmptyProject;
using test::lines;

const std::string kNoSeparator = " IS A FOLDER WITHOUT ITS FINAL /: IT IS USED AS THE START OF EVERY FILE NAME";
const std::string kEarlier = " RESULT FILES OF AN EARLIER RUN: THOSE THIS RUN DOES NOT WRITE AGAIN";

class OutputPath : public test::ReaderTest {
 protected:
  void TearDown() override {
    release_output_folder();
    test::ReaderTest::TearDown();
  }
  // The reading half of the reader: the warnings come before the project is read.
  test::ReaderRun start(const std::vector<std::string>& args) {
    test::ReaderRun r = run(args, false);
    release_output_folder();
    return r;
  }
  static bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
};

TEST_F(OutputPath, AFolderWithoutItsSeparatorWarnsAndStaysAPrefix) {
  const std::string project = write("project.txt", lines(kEmptyProject));
  fs::create_directory(dir_ / "out");
  write("afile", "not a folder");
  struct Case {
    std::string folder;  // the second argument; empty: none
    bool warns;
    fs::path echo;  // where the input echo lands
  } cases[] = {
      {(dir_ / "out").string(), true, dir_ / "outPROVAIN.TXT"},
      {(dir_ / "out").string() + "/", false, dir_ / "out" / "PROVAIN.TXT"},
      {(dir_ / "run1_").string(), false, dir_ / "run1_PROVAIN.TXT"},  // no such folder: a prefix by intent
      {(dir_ / "afile").string(), false, dir_ / "afilePROVAIN.TXT"},  // a file, not a folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::remove(c.echo);
    const test::ReaderRun r = start({project, c.folder});
    EXPECT_FALSE(r.stop) << r.out;
    EXPECT_EQ(has(r.out, " KESTRAN RUN WARNING [] THE OUTPUT PATH " + c.folder + kNoSeparator), c.warns) << r.out;
    EXPECT_TRUE(fs::exists(c.echo));
  }
}

// An earlier run's result files are counted once, the echo files, inputs,
// other files and folders are not, and nothing is deleted. A prefix counts
// only the files whose names start with it.
TEST_F(OutputPath, AnEarlierRunsResultFilesAreCountedOnceAndKept) {
  const std::string project = write("project.txt", lines(kEmptyProject));
  const std::vector<std::string> earlier = {"PARTICLES1000000.TXT", "CUR_V_103_AND_1000000.TXT", "WPOTTOT1000007.TXT",
                                            "XAXIS.TXT", "DISPERSIOGaAs.TXT", "TRAJECTORY_EVOLUTION.TXT"};
  const std::vector<std::string> others = {"PROVA.TXT", "PROVAIN.TXT", "TAULAMALLES.TXT", "STATUS.TXT", "BIASFILE3.TXT",
                                           "notes.txt", "CURRENT1000000.dat", "run_CURRENT1000000.TXT"};
  fs::create_directory(dir_ / "out");
  {
    const test::ReaderRun r = start({project, (dir_ / "out").string() + "/"});
    EXPECT_FALSE(has(r.out, kEarlier)) << r.out;  // a fresh folder
  }
  for (const auto& n : earlier) std::ofstream(dir_ / "out" / n) << "old\r\n";
  for (const auto& n : others) std::ofstream(dir_ / "out" / n) << "other\r\n";
  fs::create_directory(dir_ / "out" / "CURRENT_OLD.TXT");
  const test::ReaderRun r = start({project, (dir_ / "out").string() + "/"});
  EXPECT_FALSE(r.stop) << r.out;
  const std::string warning = " KESTRAN RUN WARNING [] THE OUTPUT FOLDER HOLDS" + std::string(11, ' ') + "6" + kEarlier;
  ASSERT_TRUE(has(r.out, warning)) << r.out;
  EXPECT_EQ(r.out.find(warning), r.out.rfind(warning)) << "once";
  for (const auto& n : earlier) EXPECT_TRUE(fs::exists(dir_ / "out" / n)) << n;

  // Under the prefix "run_" only run_CURRENT1000000.TXT belongs to the run.
  const test::ReaderRun p = start({project, (dir_ / "out" / "run_").string()});
  EXPECT_TRUE(has(p.out, " KESTRAN RUN WARNING [] THE OUTPUT FOLDER HOLDS" + std::string(11, ' ') + "1" + kEarlier))
      << p.out;
}

}  // namespace
}  // namespace kestran
