#include "common/stop.hpp"

#include <cstdio>

#include "common/folder_lock.hpp"
#include "common/fortran_format.hpp"

namespace kestran {

void engine_stop(int status, std::string text) {
  std::fflush(stdout);
  // The run is over: the next run, in this process or another, may use the folder.
  release_output_folder();
  throw EngineStop{status, std::move(text)};
}

void stop_with_line(const std::string& text) {
  const Record line = Record().text(text);
  put_record(stdout, line);
  engine_stop(kExitError, line.str());
}

}  // namespace kestran
