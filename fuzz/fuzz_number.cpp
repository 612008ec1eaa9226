// Number text against the C library. parse_number must give strtod's value bit for bit, and
// fail exactly where strtod converts nothing ("invalid stod argument") or where the number is
// out of range ("stod argument out of range"): an overflow as strtod reports it, an underflow
// as glibc defines it (support/underflow.h). format_number must give snprintf's "%f" text byte for
// byte. Every way of reading and writing number text that this processor runs (number_paths.h) is
// held to the same: read_number_fields, with the field in a record line before another field
// and at the line's end, must read strtod's value or leave the line to the long way, and every
// way must do as the word way does; write_spaced_numbers must write the "%f" text.
// The input is the field itself; its first eight bytes are also read as doubles to format.

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "fuzz_input.h"
#include "support/code_pages.h"
#include "support/faults.h"
#include "support/hex.h"
#include "support/number_paths.h"
#include "support/underflow.h"
#include "tokens/number_paths.h"
#include "tokens/tokens.h"

namespace {

using upright::fuzz::finding;
using upright::fuzz::printable;

std::uint64_t bits_of(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

std::string expected_text(double value) {
  const int length = std::snprintf(nullptr, 0, "%f", value);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%f", value);
  text.pop_back();
  return text;
}

void check_format(double value) {
  const std::string expected = expected_text(value);
  const std::string actual = upright::format_number(value);
  const std::string hex = upright::test::hex(value);
  if (actual != expected)
    finding(std::string("format_number(") + hex + ") gave '" + actual + "', expected '" + expected +
            "'");
  for (const upright::NumberPath path : upright::test::number_paths()) {
    const std::string written = upright::test::written(path, value);
    if (written != expected)
      finding(std::string(upright::test::path_name(path)) + " wrote " + hex + " as '" + written +
              "', expected '" + expected + "'");
  }
}

// What one way makes of the numbers of line from byte 1 on: where it ends, or nullptr, and the
// bits of the values.
struct FieldsOutcome {
  const char* end;
  std::vector<std::uint64_t> bits;
  bool operator==(const FieldsOutcome&) const = default;
};

FieldsOutcome read_fields(upright::NumberPath path, std::string_view line, std::size_t count) {
  std::vector<double> values(count);
  const char* end =
      upright::read_number_fields_by(path, line, line.data() + 1, values, upright::test::shift_jis);
  FieldsOutcome outcome{end, {}};
  if (end != nullptr)
    for (const double v : values) outcome.bits.push_back(bits_of(v));
  return outcome;
}

// The field as the second of two or three numbers of a line, the last at the line's end or
// before a long one: every way reads it as the word way does, and what is read is strtod's
// value, which must have converted without a range error.
void check_fields(std::string_view field, bool converts, double expected) {
  for (const bool last : {true, false}) {
    std::string line = last ? " 1234567890123 " : " 7 ";
    line += field;
    if (!last) line += " 5.1234567890123";
    const std::size_t count = last ? 2 : 3;
    const FieldsOutcome words = read_fields(upright::NumberPath::words, line, count);
    for (const upright::NumberPath path : upright::test::number_paths())
      if (!(read_fields(path, line, count) == words))
        finding(std::string(upright::test::path_name(path)) + " read '" + printable(line) +
                "' unlike the word way");
    if (words.end == nullptr) continue;
    if (!converts || words.bits[1] != bits_of(expected))
      finding("read_number_fields read '" + printable(line) + "' unlike strtod");
  }
}

void expect_failure(std::string_view field, upright::ReadFault fault) {
  try {
    const double value = upright::parse_number(field);
    finding("parse_number('" + printable(field) + "') gave " + std::to_string(value) +
            ", expected failure '" + std::string(upright::test::name_of(fault)) + "'");
  } catch (const upright::ReadError& e) {
    if (e.fault != fault)
      finding("parse_number('" + printable(field) + "') failed with '" +
              std::string(upright::test::name_of(e.fault)) + "'");
  } catch (const std::exception& e) {
    finding("parse_number('" + printable(field) + "') threw '" + e.what() + "'");
  }
}

void check_parse(std::string_view field) {
  // The field as the C library sees it: up to its first NUL.
  const std::string text(field);
  char* end = nullptr;
  errno = 0;
  const double expected = std::strtod(text.c_str(), &end);
  const bool range_error =
      end != text.c_str() &&
      (std::isinf(expected) ? errno == ERANGE
                            : upright::test::underflows(
                                  text.substr(0, static_cast<std::size_t>(end - text.c_str()))));
  check_fields(field, end != text.c_str() && !range_error, expected);
  if (end == text.c_str()) {
    expect_failure(field, upright::ReadFault::not_a_number);
  } else if (range_error) {
    expect_failure(field, upright::ReadFault::out_of_range);
  } else {
    double actual = 0;
    try {
      actual = upright::parse_number(field);
    } catch (const upright::ReadError& e) {
      finding("parse_number('" + printable(field) + "') failed with '" +
              std::string(upright::test::name_of(e.fault)) + "'");
    }
    if (bits_of(actual) != bits_of(expected))
      finding("parse_number('" + printable(field) + "') gave " + upright::test::hex(actual) +
              ", expected " + upright::test::hex(expected));
    check_format(expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view field(reinterpret_cast<const char*>(data), size);
  check_parse(field);
  if (size >= 8) {
    std::uint64_t bits;
    std::memcpy(&bits, data, sizeof bits);
    double any;
    std::memcpy(&any, &bits, sizeof any);
    check_format(any);
    // The same significand at a magnitude where the six decimals and their rounding matter.
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff) % 96 - 40;
    check_format(std::ldexp(std::copysign(1.0 + double(bits & ((1ull << 52) - 1)) * 0x1p-52, any),
                            exponent));
    // Short binary fractions: exact halfway cases between two six-decimal texts.
    check_format(std::ldexp(double(static_cast<std::int64_t>(bits) >> 24), -(int(bits & 31))));
  }
  return 0;
}
