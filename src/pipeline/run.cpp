#include "pipeline/run.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "pipeline/errors/errors.h"
#include "pipeline/exchange_file/exchange_file.h"
#include "pipeline/lines.h"
#include "pipeline/messages/messages.h"
#include "pipeline/messages/usage.h"
#include "pipeline/passes.h"
#include "pipeline/tokens/codepage.h"
#include "pipeline/tokens/tokens.h"

namespace upright {

double parse_scale_factor(std::string_view argument) {
  try {
    return parse_number(argument);
  } catch (const std::logic_error& e) {
    throw ScaleFactorError(argument, e);
  }
}

namespace {

// Where the new content goes while the second pass runs. A failure to create or write the new
// file is kept until the pass has ended: a bad line found later still names that line, as it
// would had nothing been written before the end.
class NewContent {
 public:
  NewContent(const char* path, const FileStamp& read) {
    try {
      file_.emplace(path, read);
    } catch (const FileError&) {
      failure_ = std::current_exception();
    }
  }

  void write(std::string_view piece) {
    if (failure_) return;
    try {
      file_->write(piece);
    } catch (const FileError&) {
      failure_ = std::current_exception();
      file_.reset();  // the new file goes at once, so a full disk gets its room back
    }
  }

  void commit() {
    if (failure_) std::rethrow_exception(failure_);
    file_->commit();
  }

 private:
  std::optional<Replacement> file_;
  std::exception_ptr failure_;
};

// Drawings below this size are rewritten on one thread: starting more costs more than it saves.
constexpr std::size_t parallel_from_bytes = std::size_t{1} << 20;

std::optional<std::string_view> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

}  // namespace

unsigned thread_count_from_setting(std::optional<std::string_view> setting) {
  if (!setting || setting->empty()) {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, max_default_threads);
  }
  unsigned count = 0;
  const char* const end = setting->data() + setting->size();
  const auto [ptr, ec] = std::from_chars(setting->data(), end, count);
  if (ec != std::errc() || ptr != end || count < 1 || count > max_threads)
    throw SettingError(SettingError::Setting::threads, "UPRIGHT_THREADS '" + std::string(*setting) +
                                                           "': not a thread count from 1 to " +
                                                           std::to_string(max_threads));
  return count;
}

int run(int argc, char** argv) {
  // A person asking for help or the version: answered before any setting or file is read.
  if (argc > 1) {
    if (const std::optional<std::string_view> text = console_text(argv[1]))
      return print_console_text(*text);
  }
  try {
    select_code_page_from_setting(environment("UPRIGHT_CODEPAGE"));
    const unsigned threads = thread_count_from_setting(environment("UPRIGHT_THREADS"));
    const double scale_factor = argc > 1 ? parse_scale_factor(argv[1]) : 1.0;
    const ExchangeLock lock(exchange_file_name);
    const std::optional<FileBytes> content = read_exchange_file(exchange_file_name);
    NewContent output(exchange_file_name, stamp_of(content));
    if (content) {
      FilterOptions options;
      options.threads = content->view().size() < parallel_from_bytes ? 1 : threads;
      filter_into(content->view(), scale_factor, options,
                  [&](std::string_view piece) { output.write(piece); });
    }
    output.commit();
    return 0;
  } catch (const std::exception& e) {
    report_failure(e);
  }
  return 1;
}

}  // namespace upright
