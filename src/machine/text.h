// Text comparisons shared by the machine and the host.
#pragma once

#include <string_view>

namespace machine {

// Equal but for the case of the ASCII letters.
inline bool same_ignoring_case(std::string_view a, std::string_view b) {
  constexpr auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace machine
