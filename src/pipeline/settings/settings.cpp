/*
 * Reads the run's settings from the first argument and the environment, and checks a batch file's
 * SCALE line. read_settings reads the code page, then the thread count, then the scale factor, and
 * each bad value throws the Failure that names it. check_written_scale_line judges the line as
 * written, then applies check_scale_line's plain-number rule, then the run's own parse for range.
 * Last, it compares the written value with what cmd left in the environment. plain_number is the
 * one rule both checks share.
 */
#include "pipeline/settings/settings.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>
#include <thread>

#include "errors/errors.h"
#include "pipeline/settings/environment.h"
#include "tokens/tokens.h"

namespace upright {
namespace {

#ifndef _WIN32
// The known pages as the message lists them: "932, 936, ...".
std::string known_code_page_list() {
  std::string list;
  for (const int page : known_code_pages()) {
    if (!list.empty()) list += ", ";
    list += std::to_string(page);
  }
  return list;
}

[[noreturn]] void unknown_code_page(std::string_view text) {
  throw code_page_failure(text, known_code_page_list());
}
#endif

// What a scale factor is when a person writes it plainly.
enum class PlainNumber { nonzero, zero, none };

// An optional sign, then digits with at most one point among them.
PlainNumber plain_number(std::string_view text) {
  // A sign alone leaves nothing, and "+" or "-" then has no digits, so it is none.
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  bool point = false, digits = false, nonzero = false;
  for (const char c : text) {
    // A second point falls to the last branch: "1.2.3" is none.
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      nonzero = nonzero || c != '0';
    } else {
      return PlainNumber::none;
    }
  }
  // "." and "" are none, "0.00" and "-0" are zero, and "-0.5" is nonzero.
  if (!digits) return PlainNumber::none;
  return nonzero ? PlainNumber::nonzero : PlainNumber::zero;
}

}  // namespace

ScaleLine scale_line_from_environment(std::string_view file) {
  // cmd takes a space before "=" into the name, so a set "SCALE " tells of a line written `SCALE
  // =...`.
  return {environment("SCALE"), environment("SCALE ").has_value(), file};
}

void check_scale_line(const ScaleLine& line) {
  // An unset SCALE is judged as the empty text, which plain_number finds no number, so the line is
  // invalid.
  const std::string_view value = line.value.value_or("");
  if (line.spaced_name || value.starts_with(' '))
    throw scale_line_failure(FailureKind::scale_line_spaced, value, line.file);
  switch (plain_number(value)) {
    case PlainNumber::nonzero:
      return;
    case PlainNumber::zero:
      throw scale_line_failure(FailureKind::scale_line_zero, value, line.file);
    case PlainNumber::none:
      break;
  }
  throw scale_line_failure(FailureKind::scale_line_invalid, value, line.file);
}

void check_written_scale_line(const ScaleLine& set, const WrittenScaleLine& written) {
  using Found = WrittenScaleLine::Found;
  if (written.found != Found::line) {
    const bool none = written.found == Found::none;
    throw scale_line_failure(none ? FailureKind::scale_line_missing : FailureKind::scale_line_alike,
                             written.line, set.file);
  }
  const std::string_view value = written.value;
  // The Failure quotes the written value, not what cmd made of it.
  const auto refuse = [&](FailureKind kind) { throw scale_line_failure(kind, value, set.file); };
  if (written.spaced_name || value.starts_with(' ')) refuse(FailureKind::scale_line_spaced);
  if (value.empty()) refuse(FailureKind::scale_line_empty);
  if (written.percentage) refuse(FailureKind::scale_line_percent);
  // The space case is already refused here, so the line goes in with spaced_name false.
  check_scale_line({value, false, set.file});
  // A plain number upright itself would refuse can only be out of its range.
  try {
    parse_scale_factor(value);
  } catch (const Failure& f) {
    // Only a range failure becomes the line's own message; any other failure passes up unchanged.
    if (f.kind() != FailureKind::scale_out_of_range) throw;
    refuse(FailureKind::scale_line_range);
  }
  // The written value checks out, but cmd set something else (or a spaced name), so the two
  // disagree.
  if (set.spaced_name || set.value != value)
    throw scale_line_failure(FailureKind::scale_line_unread, written.line, set.file);
}

Settings read_settings(int argc, char** argv) {
  const CodePage code_page = code_page_from_setting(environment("UPRIGHT_CODEPAGE"));
  const unsigned threads = thread_count_from_setting(environment("UPRIGHT_THREADS"));
  // Only argv[1] is read; without it the scale is 1.0.
  const double scale_factor = argc > 1 ? parse_scale_factor(argv[1]) : 1.0;
  return {scale_factor, threads, code_page};
}

double parse_scale_factor(std::string_view argument) {
  try {
    return parse_number(argument);
  } catch (const ReadError& e) {
    throw scale_failure(argument, e.fault);
  }
}

unsigned thread_count_from_setting(std::optional<std::string_view> setting) {
  if (!setting || setting->empty()) {
    // hardware_concurrency may give 0; the clamp makes that 1, and 32 cores give 16.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, max_default_threads);
  }
  unsigned count = 0;
  const char* const end = setting->data() + setting->size();
  const auto [ptr, ec] = std::from_chars(setting->data(), end, count);
  // from_chars takes no sign or space, and ptr != end refuses "4x"; "0" and "300" are out of 1 to
  // 256.
  if (ec != std::errc() || ptr != end || count < 1 || count > max_threads)
    throw threads_failure(*setting, max_threads);
  return count;
}

CodePage code_page_from_setting(std::optional<std::string_view> setting) {
#ifdef _WIN32
  (void)setting;
  return system_code_page();
#else
  if (!setting || setting->empty()) return *code_page_numbered(default_code_page);
  int number = 0;
  const char* const end = setting->data() + setting->size();
  const auto [ptr, ec] = std::from_chars(setting->data(), end, number);
  // Trailing text such as "932x" is refused like an unknown page, and the message lists the known
  // ones.
  if (ec != std::errc() || ptr != end) unknown_code_page(*setting);
  const std::optional<CodePage> page = code_page_numbered(number);
  if (!page) unknown_code_page(*setting);
  return *page;
#endif
}

}  // namespace upright
