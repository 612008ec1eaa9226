#include "pipeline/run.h"

#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "pipeline/exchange_file/exchange_file.h"
#include "pipeline/messages/messages.h"
#include "pipeline/messages/notices.h"
#include "pipeline/messages/usage.h"
#include "pipeline/passes/passes.h"
#include "pipeline/settings/batch_file.h"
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
// policy gives a drawing of its size. With notice, what they found tells whether any part
// turned.
PassesDone rewrite_drawing(const DrawingFile& file, const Settings& settings, bool notice,
                           NewContent& output) {
  PassOptions options = options_for(file, settings);
  options.notice = notice;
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

// The whole filter on the exchange file. With notice, a run that turned nothing says why
// once the file is rewritten, and ends with notice_status.
int rewrite_exchange_file(int argc, char** argv, bool notice) {
  const Settings settings = read_settings(argc, argv);
  const ExchangeLock lock(exchange_file_name);
  std::optional<DrawingFile> file = open_exchange_file(exchange_file_name);
  NewContent output(exchange_file_name, stamp_of(file));
  // A missing drawing, created empty, turns nothing.
  PassesDone done{.pieces = {}, .regions = 0, .turned = false};
  if (file) done = rewrite_drawing(*file, settings, notice, output);
  output.commit(file ? &*file : nullptr, [&] {
    // Times in whole seconds do not change when another program writes the same number of
    // bytes within the second the drawing was written in: the bytes themselves are compared
    // once more, as late as the file is open.
    if (file && has_whole_second_times(file->stamp()))
      check_unchanged(*file, done.pieces, options_for(*file, settings));
  });
  // Held open until the new file has taken its place, so that no other program can write it
  // meanwhile (Windows) or a writer that opens it meanwhile is told (Linux's lease); a system that
  // replaces no open file has the move let go of it first.
  file.reset();
  if (!notice || done.turned) return 0;
  say(done.regions == 0 ? NoticeKind::no_regions : NoticeKind::nothing_inside);
  return notice_status;
}

// The batch file's SCALE line as it stands there, in the system's code page as the messages
// show it; nothing when the file cannot be read, and the environment alone is judged.
std::optional<WrittenScaleLine> scale_line_in(char** argv, int index) {
  const std::optional<std::string> text = batch_file_text(argv, index);
  if (!text) return std::nullopt;
  WrittenScaleLine written = written_scale_line(*text);
  if (written.utf8) {
    written.line = utf8_in_system_text(written.line);
    written.value = utf8_in_system_text(written.value);
  }
  return written;
}

// "--check-scale [BAT]": the line as the user wrote it, and as cmd set it.
int check_scale(int argc, char** argv) {
  // Without BAT, upright.bat in the current folder, as if named.
  char default_name[] = "upright.bat";
  char* with_default[] = {argv[0], argv[1], default_name, nullptr};
  if (argc < 3) argv = with_default;
  const ScaleLine set = scale_line_from_environment(argv[2]);
  if (const std::optional<WrittenScaleLine> written = scale_line_in(argv, 2))
    check_written_scale_line(set, *written);
  else
    check_scale_line(set);
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  const std::string_view first = argc > 1 ? argv[1] : "";
  // A person asking for help or the version: answered before any setting or file is read.
  if (argc > 1) {
    if (const std::optional<std::string_view> text = console_text(first, user_language()))
      return print_console_text(*text);
  }
  // The batch file's check of its SCALE line, before it runs upright with it: the value comes
  // through the environment, where no character of it means anything to cmd, and the line as
  // typed from the batch file itself. No other setting is read and no drawing touched.
  if (first == check_scale_option) return reported([&] { return check_scale(argc, argv); });
  // The batch file's own messages, in the user's language: nothing read, nothing touched.
  if (first == say_option) return say_for_batch_file(argc, argv);
  // "--notice [SCALE]": the run as without it, the scale factor one place later.
  if (first == notice_option)
    return reported([&] { return rewrite_exchange_file(argc - 1, argv + 1, true); });
  return reported([&] { return rewrite_exchange_file(argc, argv, false); });
}

}  // namespace upright
