// The result files' writer lives in common, below the design check, whose
// echo and node table go through it too.
#pragma once

#include "common/result_file.hpp"
