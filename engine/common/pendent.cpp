#include "common/pendent.hpp"

#include <algorithm>
#include <cstdio>

#include "common/fortran_format.hpp"

namespace kestran {

namespace {

std::vector<std::string>& noms() {
  static std::vector<std::string> v;
  return v;
}

}  // namespace

void avis_pendent(std::string_view nom) {
  auto& v = noms();
  // A handful of names at most: a linear search costs less than hashing.
  if (std::find(v.begin(), v.end(), nom) != v.end()) return;
  v.emplace_back(nom);
  put_record(stdout, Record().text("KESTRAN RUN WARNING [] ").text(nom).text(" IS NOT BUILT YET: ITS STEP WAS SKIPPED"));
}

const std::vector<std::string>& avisos_pendents() { return noms(); }

void oblida_avisos_pendents() { noms().clear(); }

}  // namespace kestran
