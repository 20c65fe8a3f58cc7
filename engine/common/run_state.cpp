#include "common/run_state.hpp"

#include <vector>

namespace kestran {

namespace {
// Built at first use: files register during static initialisation, in any order.
std::vector<void (*)()>& registered() {
  static std::vector<void (*)()> r;
  return r;
}
}  // namespace

bool on_reset_blocks(void (*clear)()) {
  registered().push_back(clear);
  return true;
}

void detail::clear_run_state() {
  for (void (*clear)() : registered()) clear();
}

}  // namespace kestran
