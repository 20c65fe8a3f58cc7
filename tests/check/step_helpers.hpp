// Reading the error buffer after one step of the design check is called directly.
#pragma once

#include <cstdint>
#include <string>

#include "check/message.hpp"
#include "common/blocks/design.hpp"

namespace kestran::test {

// The code of the message in the buffer; 0 when the buffer is blank.
inline int32_t reported_code() {
  const auto& b = varsimul_error.missatge_error;
  if (b.is_blank()) return 0;
  std::string s(b.view());
  auto at = s.find("KESTRAN ERROR [");
  if (at == std::string::npos) return -1;
  return std::stoi(s.substr(at + 15, 12));
}

inline std::string buffer_text() { return std::string(varsimul_error.missatge_error.trimmed()); }

// The buffer text that message(codi, i1, i2, r1, r2) writes.
inline std::string expected_text(int32_t codi, int32_t i1 = 0, int32_t i2 = 0, double r1 = 0, double r2 = 0) {
  std::string t = message_text(codi, i1, i2, r1, r2);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

}  // namespace kestran::test
