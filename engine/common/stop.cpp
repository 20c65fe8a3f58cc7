#include "common/stop.hpp"

#include <cstdio>

namespace kestran {

void engine_stop(int status, std::string text) {
  std::fflush(stdout);
  throw EngineStop{status, std::move(text)};
}

}  // namespace kestran
