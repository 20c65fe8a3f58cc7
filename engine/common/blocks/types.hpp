// What the block headers share: the array types and the fixed text lengths.
#pragma once

#include <complex>
#include <cstdint>

#include "common/farray.hpp"
#include "common/fortran_format.hpp"
#include "common/records.hpp"

namespace kestran {

using IArray1 = FArray<int32_t, 1>;
using IArray2 = FArray<int32_t, 2>;
using IArray3 = FArray<int32_t, 3>;
using DArray1 = FArray<double, 1>;
using DArray2 = FArray<double, 2>;
using DArray3 = FArray<double, 3>;
using CArray1 = FArray<std::complex<double>, 1>;
using CArray2 = FArray<std::complex<double>, 2>;
using CArray3 = FArray<std::complex<double>, 3>;

inline constexpr int kNameLen = 20;
inline constexpr int kErrorLen = 299;
inline constexpr int kResultLen = 300;
inline constexpr int kMarkerCount = 100000;

}  // namespace kestran
