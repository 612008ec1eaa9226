#pragma once
// The two ways the hot paths read and write number text: a word at a time in plain C++, which
// every processor runs, and sixteen bytes at a time with SSE4.1, which the plain x86-64 build
// may not assume. Both give the same values and the same bytes. The program takes the SSE4.1
// way where the processor has it, chosen once; the tests and the benchmarks name a way, to
// hold each against the C library and against the other.

#include <cstddef>
#include <span>
#include <string_view>

#include "tokens/codepage.h"

// The SSE4.1 way is built for x86-64 (Linux and Windows alike) and nowhere else.
#if defined(__x86_64__)
#define UPRIGHT_SSE41_PATH 1
#define UPRIGHT_SSE41 [[gnu::target("sse4.1")]]
#else
#define UPRIGHT_SSE41_PATH 0
#endif

namespace upright {

enum class NumberPath { words = 0, sse41 };

// Whether this processor runs path: words always, sse41 on x86-64 with SSE4.1.
bool number_path_available(NumberPath path);

// The way the program reads and writes number text: SSE4.1 where the processor has it. Chosen
// once, as the program starts; a constant from then on, read without a guard on every line.
extern const NumberPath chosen_number_path;

// read_number_fields (tokens.h) by the given way, which must be available.
const char* read_number_fields_by(NumberPath path, std::string_view line, const char* p,
                                  std::span<double> values, const CodePage& code_page);

// write_spaced_numbers (tokens.h) by the given way, which must be available.
char* write_spaced_numbers_by(NumberPath path, char* out, std::span<const double> values);

}  // namespace upright
