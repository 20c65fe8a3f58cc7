// Face numbering of the mesh cells, shared by the steps that walk from a cell
// to its neighbours: 1 +x, 2 +y, 3 +z, 4 -x, 5 -y, 6 -z.
#pragma once

#include <cstdint>

namespace kestran {

struct FaceOffset {
  int32_t di, dj, dk;  // step from a cell to the neighbour across the face
  int32_t opposite;    // the same face seen from that neighbour
};

// Indexed by face number 1..6; entry 0 is unused.
inline constexpr FaceOffset kFaceOffsets[7] = {{0, 0, 0, 0},  {1, 0, 0, 4},  {0, 1, 0, 5}, {0, 0, 1, 6},
                                               {-1, 0, 0, 1}, {0, -1, 0, 2}, {0, 0, -1, 3}};

}  // namespace kestran
