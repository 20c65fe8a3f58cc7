// Flat design records on the heap, as both programs hand them to the check.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "check/comprova.hpp"
#include "check/input_records.hpp"
#include "common/blocks/design.hpp"

namespace kestran::test {

struct Design {
  std::vector<volum_entrada> volums;
  std::vector<material_entrada> materials;
  std::vector<propietat> parametres;
  std::vector<atom_entrada> atoms;
  int32_t innpv = 0;
  int32_t innpm = 0;

  Design(int nv, int npv, int nm, int npm, int npar)
      : volums(nv), materials(nm), parametres(npar), innpv(npv), innpm(npm) {
    // vector value-initialises: every record starts as zero bytes, as the callers make them
  }

  // Every volume becomes the same unit contact cell: a design the mesh steps accept.
  Design& unit_contacts();

  std::string check(int32_t mode) {
    return check_counts(mode, static_cast<int32_t>(volums.size()), innpv, static_cast<int32_t>(materials.size()),
                        innpm, static_cast<int32_t>(parametres.size()), static_cast<int32_t>(atoms.size()));
  }

  // The counts are passed as given, so a test can claim more records than exist
  // only where the check must refuse before reading them.
  std::string check_counts(int32_t mode, int32_t innv, int32_t npv, int32_t innmat, int32_t npm, int32_t innparam,
                           int32_t innatoms) {
    char res[kResultLen];
    std::memset(res, 'x', sizeof res);
    comprova_volums_valids(mode, volums.data(), innv, npv, materials.data(), innmat, npm, parametres.data(), innparam,
                           atoms.data(), innatoms, res);
    return std::string(res, kResultLen);
  }
};

// The smallest volume that passes every mesh step: one 10 nm contact cell of
// material 1 (external, with a DC boundary condition).
inline void unit_contact(volum_entrada& v) {
  v.xmax = v.ymax = v.zmax = 1e-8;
  v.ix1 = v.iy1 = v.iz1 = 1;
  v.ix2 = v.iy2 = v.iz2 = 1;
  v.material = 1;
  v.propietats[6].value = 1.0;  // position 7: a boundary condition
}

inline void set_name(char (&dst)[20], const std::string& s) {
  std::memset(dst, ' ', 20);
  std::memcpy(dst, s.data(), s.size() < 20 ? s.size() : 20);
}

// The 300-character result for a buffer text.
inline std::string result_of(const std::string& text) {
  std::string r = text;
  r.resize(kErrorLen, ' ');
  return r + '\0';
}

inline Design& Design::unit_contacts() {
  for (auto& v : volums) unit_contact(v);
  return *this;
}

inline const std::string kOk = " [OK] SIMULATION DESIGN FREE FROM ERRORS";

}  // namespace kestran::test
