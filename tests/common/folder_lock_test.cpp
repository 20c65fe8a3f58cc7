// The output folder's lock file.
#include "common/folder_lock.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/stop.hpp"
#include "fixtures/stop_text.hpp"
#include "fixtures/working_folder.hpp"

namespace kestran {
namespace {

using FolderLock = test::WorkingFolderTest;
namespace fs = std::filesystem;

// A link planted under the lock's name stops the run instead of having it
// create (or lock) a file outside the folder; a plain lock file is taken.
TEST_F(FolderLock, ALinkUnderTheLockNameIsRefused) {
  struct Case {
    const char* what;
    fs::path target;  // where the planted link points
  };
  fs::create_directory(dir_ / "elsewhere");
  const Case cases[] = {
      {"link to a file that does not exist", dir_ / "elsewhere" / "created"},
      {"link to a folder", dir_ / "elsewhere"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "out");
    fs::create_directory(dir_ / "out");
    fs::create_symlink(c.target, dir_ / "out" / ".KESTRANCOM.LOCK");
    EXPECT_EQ(test::stop_text([] { lock_output_folder("out/"); }),
              " KESTRAN RUN ERROR [] THE LOCK FILE out/.KESTRANCOM.LOCK IS A SYMBOLIC LINK. REMOVE IT OR CHOOSE "
              "ANOTHER FOLDER")
        << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "created")) << c.what;
  }
  fs::remove_all(dir_ / "out");
  fs::create_directory(dir_ / "out");
  ::testing::internal::CaptureStdout();
  lock_output_folder("out/");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "out" / ".KESTRANCOM.LOCK"));
  release_output_folder();
}

}  // namespace
}  // namespace kestran
