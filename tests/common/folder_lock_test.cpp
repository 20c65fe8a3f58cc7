// The output folder's lock file.
#include "common/folder_lock.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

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

// A program that took the folder's lock hands it to the engine it starts
// through the environment: the engine holds that lock instead of meeting it
// as another run's. Anything else in the variable leaves the lock busy.
TEST_F(FolderLock, ALockHandedOverIsHeldNotMetAsBusy) {
  fs::create_directory(dir_ / "out");
  fs::create_directory(dir_ / "other");
  int held = -1, other = -1;
  ASSERT_EQ(try_lock_folder("out/", held), FolderLockState::held);
  ASSERT_EQ(try_lock_folder("other/", other), FolderLockState::held);
  const std::string busy =
      " KESTRAN RUN ERROR [] THE OUTPUT FOLDER out/ IS IN USE BY ANOTHER RUN. WAIT FOR IT TO END OR CHOOSE ANOTHER "
      "FOLDER";
  // The engine's copy of the descriptor, as a started program inherits it.
  const int handed = ::dup(held);
  for (const std::string& value : {std::string(), std::string("x"), std::to_string(other), std::to_string(handed) + "x",
                                   std::string("99999")}) {
    SCOPED_TRACE(value);
    if (value.empty())
      ::unsetenv(kFolderLockVariable);
    else
      ::setenv(kFolderLockVariable, value.c_str(), 1);
    EXPECT_EQ(test::stop_text([] { lock_output_folder("out/"); }), busy);
  }
  ::setenv(kFolderLockVariable, std::to_string(handed).c_str(), 1);
  ::testing::internal::CaptureStdout();
  lock_output_folder("out/");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // The engine lets its copy go; the program that handed it still holds the folder.
  release_output_folder();
  int probe = -1;
  EXPECT_EQ(try_lock_folder("out/", probe), FolderLockState::busy);
  EXPECT_EQ(probe, -1);
  ::close(held);
  EXPECT_EQ(try_lock_folder("out/", probe), FolderLockState::held);
  ::close(probe);
  ::close(other);
  ::unsetenv(kFolderLockVariable);
}

}  // namespace
}  // namespace kestran
