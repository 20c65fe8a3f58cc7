#pragma once
#include <cstdint>
namespace kestran {
// Shaped like a block, but declared away from common/blocks: reset_blocks()
// never sees it, so it is run state like any other static.
struct blk_perdues {
  int64_t electrons_perduts = 0;
};
inline blk_perdues perdues;
}  // namespace kestran
