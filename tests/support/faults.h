#pragma once
// A read fault by name, for comparing a reading's outcome with another's and for the messages
// of tests.

#include <ostream>
#include <string_view>

#include "errors/errors.h"

namespace upright::test {

inline std::string_view name_of(ReadFault fault) {
  switch (fault) {
    case ReadFault::not_a_number:
      return "not a number";
    case ReadFault::out_of_range:
      return "out of range";
    case ReadFault::without_quote:
      return "without quote";
  }
  return "?";
}

}  // namespace upright::test

namespace upright {

// gtest shows a fault by its name.
inline void PrintTo(ReadFault fault, std::ostream* out) {
  *out << test::name_of(fault);
}

}  // namespace upright
