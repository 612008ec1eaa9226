#include "pipeline/run.h"

#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "pipeline/exchange_file/exchange_file.h"
#include "pipeline/messages/messages.h"
#include "pipeline/messages/usage.h"
#include "pipeline/passes.h"
#include "pipeline/settings/policy.h"
#include "pipeline/settings/settings.h"

namespace upright {

namespace {

// Where the new content goes while the second pass runs. A failure to create or write the new
// file is kept until the pass has ended: a bad line found later still names that line, as it
// would had nothing been written before the end.
class NewContent {
 public:
  NewContent(const char* path, const FileStamp& read) {
    try {
      file_.emplace(path, read);
    } catch (const Failure&) {
      failure_ = std::current_exception();
    }
  }

  void write(std::string_view piece) {
    if (failure_) return;
    try {
      file_->write(piece);
    } catch (const Failure&) {
      failure_ = std::current_exception();
      file_.reset();  // the new file goes at once, so a full disk gets its space back
    }
  }

  // Runs last_check, unless writing has failed already, then puts the new content in the
  // place of held, the file that was read (nullptr where there was none).
  void commit(DrawingFile* held, const std::function<void()>& last_check) {
    if (failure_) std::rethrow_exception(failure_);
    last_check();
    file_->commit(held);
  }

 private:
  std::optional<Replacement> file_;
  std::exception_ptr failure_;
};

// How the passes over file are spread: as the policy spreads a drawing of its size.
PassOptions options_for(const DrawingFile& file, const Settings& settings) {
  return pass_options_for(static_cast<std::size_t>(file.size()), settings.threads);
}

// Both passes over the drawing, their new content going to output: on as many threads as the
// policy gives a drawing of its size. The pieces read come back.
std::vector<Piece> rewrite_drawing(const DrawingFile& file, const Settings& settings,
                                   NewContent& output) {
  const PassOptions options = options_for(file, settings);
  prepare_allocator();
  return run_passes(file, settings.scale_factor, settings.code_page, options,
                    [&](std::string_view piece) { output.write(piece); });
}

// The exit status of f, which returns 0 or throws why it could not: told the user once, here.
template <class F>
int reported(F&& f) {
  try {
    return f();
  } catch (const Failure& failure) {
    return report_failure(failure);
  } catch (const std::bad_alloc&) {
    return report_out_of_memory();
  } catch (const std::exception& e) {
    return report_unforeseen(e.what());
  }
}

// The whole filter on the exchange file.
int rewrite_exchange_file(int argc, char** argv) {
  const Settings settings = read_settings(argc, argv);
  const ExchangeLock lock(exchange_file_name);
  std::optional<DrawingFile> file = open_exchange_file(exchange_file_name);
  NewContent output(exchange_file_name, stamp_of(file));
  std::vector<Piece> pieces;
  if (file) pieces = rewrite_drawing(*file, settings, output);
  output.commit(file ? &*file : nullptr, [&] {
    // Times in whole seconds do not change when another program writes the same number of
    // bytes within the second the drawing was written in: the bytes themselves are compared
    // once more, as late as the file is open.
    if (file && has_whole_second_times(file->stamp()))
      check_unchanged(*file, pieces, options_for(*file, settings));
  });
  // Held open until the new file has taken its place, so that no other program can write it
  // meanwhile (Windows) or a writer that opens it meanwhile is told (Linux's lease); a system that
  // replaces no open file has the move let go of it first.
  file.reset();
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  // A person asking for help or the version: answered before any setting or file is read.
  if (argc > 1) {
    if (const std::optional<std::string_view> text = console_text(argv[1]))
      return print_console_text(*text);
  }
  // The batch file's check of its SCALE line, before it runs upright with it: the value comes
  // through the environment, where no character of it means anything to cmd. No other setting
  // is read and no file touched.
  if (argc > 1 && std::string_view(argv[1]) == check_scale_option) {
    const std::string_view batch_file = argc > 2 ? argv[2] : "upright.bat";
    return reported([&] {
      check_scale_line(scale_line_from_environment(batch_file));
      return 0;
    });
  }
  return reported([&] { return rewrite_exchange_file(argc, argv); });
}

}  // namespace upright
