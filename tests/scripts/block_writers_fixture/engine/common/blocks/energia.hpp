#pragma once
#include <vector>

namespace kestran {
struct blk_energia {
  std::vector<double> epquan, epcine;  // energy per cell
};
inline blk_energia energia;
}  // namespace kestran
