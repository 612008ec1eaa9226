#pragma once
// The failures that end a run. Each one is a Failure of some kind, thrown where it happens and
// caught once, at the top of run(). What a kind means to the user, its English message, its
// Japanese line and the exit status, stands in one table (errors.cpp), so that every message in
// both languages can be read, and compared, in one place.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace upright {

// Every way a run can end before its end.
enum class FailureKind {
  line_not_a_number,   // a record or region line with a field that is no number
  line_out_of_range,   // ... with a number beyond the range of a double, or too close to 0
  line_without_quote,  // a text record without the double quote that starts its text
  scale_not_a_number,  // the scale factor argument is no number
  scale_out_of_range,  // ... is a number beyond the range of a double, or too close to 0
  scale_line_invalid,  // a batch file's SCALE line holds no plain decimal number
  scale_line_zero,     // ... holds one that is 0
  scale_line_spaced,   // ... has a space around its "="
  scale_line_empty,    // ... sets SCALE to nothing
  scale_line_percent,  // ... holds a percentage, which cmd cuts to its number
  scale_line_range,    // ... holds a plain number that upright could not take
  scale_line_missing,  // the batch file has no SCALE line at all
  scale_line_alike,    // ... only a set line that is nearly one
  scale_line_unread,   // cmd set SCALE to something else than the line says
  threads_setting,     // UPRIGHT_THREADS holds no thread count
  code_page_setting,   // UPRIGHT_CODEPAGE names no code page upright knows
  file_failed,         // the system refused to read or replace the exchange file
  file_read_only,      // ... because the file is read-only
  file_held,           // ... because another program has it open
  disk_full,           // ... because the disk has no room for the new content
  folder_refused,      // the folder takes no new file, or keeps it from the file's place
  drawing_changed,     // another program changed the exchange file while the run worked on it
  drawing_busy,        // another run of upright held the exchange file for longer than we wait
  drawing_written,     // another program still had the exchange file open for writing
  out_of_memory,
  unforeseen,  // anything else; its own text says what
};

// What the texts of a failure need besides its kind, known only where it happens. A form in
// the table names each part it shows by the name in braces.
struct FailureParts {
  std::size_t line = 0;  // {line}: the failing line's number, counted from 1
  std::string value;     // {value}: the argument or setting as it was given
  std::string reason;    // {reason}: the system's reason or an unforeseen failure's own text
  std::string accepted;  // {accepted}: the values the setting takes
  unsigned limit = 0;    // {limit}: the largest number the setting takes
  std::string file;      // {file}: the batch file's path as given; {file_name}: its name alone
};

// A failure that ends the run. what() is its English message (without "upright: "), made
// from the table when it is thrown.
class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, FailureParts parts);
  FailureKind kind() const { return kind_; }
  const FailureParts& parts() const { return parts_; }

 private:
  FailureKind kind_;
  FailureParts parts_;
};

// One row of the table: what a failure of a kind means.
struct FailureMeaning {
  FailureKind kind;
  std::string_view english;   // the message, the failure's parts in braces
  std::string_view japanese;  // the middle of the Japanese line: what is wrong, what to do
  int exit_status;
};

const FailureMeaning& meaning_of(FailureKind kind);

// form with every {name} in it replaced by part(name), in one pass: a part's own braces stay.
template <class Part>
std::string fill_in(std::string_view form, const Part& part) {
  std::string text;
  for (std::size_t open; (open = form.find('{')) != std::string_view::npos;) {
    const std::size_t close = form.find('}', open);
    if (close == std::string_view::npos) break;
    text.append(form.substr(0, open));
    text += part(form.substr(open + 1, close - open - 1));
    form.remove_prefix(close + 1);
  }
  return text.append(form);
}

// What is wrong with a field or a record, found where it is read, before the line it stands on
// (or the argument it came from) is known.
enum class ReadFault {
  not_a_number,   // a field in which no number starts
  out_of_range,   // a number beyond the range of a double, or too close to 0
  without_quote,  // a text record without its double quote
};

// Thrown where a field or a record is read: the fault alone, no text. Not a standard
// exception, so that nothing catching those takes it for another failure, nor it for them.
struct ReadError {
  ReadFault fault;
};

// The failure of line `number`, whose field or record was read with fault.
Failure line_failure(std::size_t number, ReadFault fault);

// The failure of the scale factor argument, which was read with fault.
Failure scale_failure(std::string_view argument, ReadFault fault);

// The SCALE line of the batch file `file` is wrong in the way kind says; value is what it set.
Failure scale_line_failure(FailureKind kind, std::string_view value, std::string_view file);

// UPRIGHT_THREADS holds value, which is no number from 1 to limit.
Failure threads_failure(std::string_view value, unsigned limit);

// UPRIGHT_CODEPAGE holds value, which is none of the accepted pages (a list to show).
Failure code_page_failure(std::string_view value, std::string accepted);

// A failure of the exchange file (one of the file kinds, disk_full or folder_refused), or an
// unforeseen one, for which reason, the system's text, says why. drawing_changed and
// drawing_busy need no reason.
Failure system_failure(FailureKind kind, std::string reason);

// Runs f for line `number`; a field or record read with a fault becomes the Failure naming
// the line. Nothing else is taken: running out of memory is not the line's fault.
template <class F>
decltype(auto) at_line(std::size_t number, F&& f) {
  try {
    return f();
  } catch (const ReadError& e) {
    throw line_failure(number, e.fault);
  }
}

}  // namespace upright
