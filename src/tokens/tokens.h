#pragma once
// Fields of a record line and the text form of its numbers. Cutting into fields is in
// fields.cpp, reading numbers in number_reading.cpp, writing them in number_writing.cpp.

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "tokens/codepage.h"

namespace upright {

// Cuts text at every space, a double-byte character of code_page being one unit, so that a
// space after a lead byte does not cut; empty fields are kept. The first fields.size() fields
// go into fields, and the result is how many fields the text has in all. When ends_in_lead is
// given, it says whether the last character is a lead byte standing alone at the very end of
// the text.
std::size_t split_into(std::string_view text, std::span<std::string_view> fields,
                       const CodePage& code_page, bool* ends_in_lead = nullptr);

// Reads the leading number of field as strtod does (white space, sign, hex, inf, nan).
// Throws ReadError: not_a_number when nothing converts, out_of_range when strtod reports a
// range error.
double parse_number(std::string_view field);

// The numbers of the fields that start at p, one after another, read in a single pass without
// cutting the line first: the quick way for lines as drawings write them. Every field must be
// plain decimal text that parse_number reads without help and that ends where its number
// does, at a space, the last one at a space or the end of the line. Returns the end of the last
// number; nullptr for anything else (a line shorter than sixteen bytes among it), which nothing
// has been thrown for and which the caller then reads the long way; always nullptr in a
// code_page with a lead byte below 0x80, where a byte of the number text could take the space
// after it into its character.
const char* read_number_fields(std::string_view line, const char* p, std::span<double> values,
                               const CodePage& code_page);

// The value as "%f" writes it: fixed notation, six decimals, correctly rounded.
std::string format_number(double value);

// The longest text format_number gives: the largest double, its sign and six decimals.
inline constexpr std::size_t max_number_length = 317;

// Writes format_number(value) at out, which has room for max_number_length bytes, and
// returns the end of the text.
char* write_number(char* out, double value);

// Writes a space and the number text of each value at out, which has room for
// values.size() * (max_number_length + 1) bytes: the number pieces of a rebuilt line. One call
// for the line's numbers, not one a number.
char* write_spaced_numbers(char* out, std::initializer_list<double> values);

}  // namespace upright
