#pragma once
#include <cstdint>
namespace kestran {
// A block of common/blocks: reset_blocks() clears it.
struct blk_recomptes {
  int64_t electrons_injectats = 0;
};
inline blk_recomptes recomptes;
}  // namespace kestran
