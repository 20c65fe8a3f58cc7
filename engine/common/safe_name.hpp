// Names from the project file that become part of a file name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestran {

// The name as a file-name part: letters, digits, '_', '-' and '.' are kept,
// every other character (separators and blanks included) becomes '_'. A name
// holding ".." is refused (no value), so no name can climb out of the folder.
inline std::optional<std::string> safe_name_part(std::string_view name) {
  std::string s(name);
  for (char& c : s) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.';
    if (!keep) c = '_';
  }
  if (s.find("..") != std::string::npos) return std::nullopt;
  return s;
}

}  // namespace kestran
