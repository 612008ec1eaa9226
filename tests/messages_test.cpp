#include "pipeline/messages/messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "pipeline/passes/passes.h"
#include "pipeline/run.h"
#include "pipeline/settings/settings.h"
#include "support/code_pages.h"
#include "support/passes.h"
#include "tokens/codepage.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace upright {
namespace {

TEST(MessageLanguage, TheFirstLocaleVariableSetDecides) {
  using V = std::optional<std::string_view>;
  const V unset;
  struct Case {
    V lc_all, lc_messages, lang;
    Language expected;
  };
  const Case cases[] = {
      {unset, unset, unset, Language::english},
      {unset, unset, "ja_JP.UTF-8", Language::japanese},
      {unset, unset, "ja_JP.utf8", Language::japanese},
      {unset, unset, "ja.UTF-8", Language::japanese},
      {unset, unset, "ja_JP.UTF-8@cjknarrow", Language::japanese},
      {unset, "ja_JP.UTF-8", "C", Language::japanese},
      {"", "", "ja_JP.UTF-8", Language::japanese},
      {"C", unset, "ja_JP.UTF-8", Language::english},
      {"POSIX", "ja_JP.UTF-8", unset, Language::english},
      {unset, "en_US.UTF-8", "ja_JP.UTF-8", Language::english},
      {"ja_JP.UTF-8", "C", "en_US.UTF-8", Language::japanese},
      {unset, unset, "en_US.UTF-8", Language::english},
      {unset, unset, "jam_XX.UTF-8", Language::english},
      {unset, unset, "xja_JP.UTF-8", Language::english},
      // Japanese in a code set that is not UTF-8 (or none named, which glibc takes as EUC-JP):
      // a terminal in that code set would show UTF-8 bytes as garbage.
      {unset, unset, "ja_JP.eucJP", Language::english},
      {unset, unset, "ja_JP.SJIS", Language::english},
      {unset, unset, "ja_JP", Language::english},
      {unset, unset, "ja", Language::english},
  };
  for (const Case& c : cases)
    EXPECT_EQ(language_from_locale(c.lc_all, c.lc_messages, c.lang), c.expected)
        << c.lc_all.value_or("unset") << " / " << c.lc_messages.value_or("unset") << " / "
        << c.lang.value_or("unset");
}

// The failure f throws, made where the run makes it.
template <class F>
std::optional<Failure> thrown_by(F f) {
  try {
    f();
  } catch (const Failure& failure) {
    return failure;
  }
  return std::nullopt;
}

const std::string unchanged = "図面（jwc_temp.txt）は変更していません。";
// Where the drawing is in the cases below: a folder with a Japanese name and a space, as
// Windows names it.
const std::string folder = "C:\\Users\\ユーザー\\図面 ツール";
const std::string file = folder + "\\jwc_temp.txt";
const std::string at = "upright: " + file + " の ";
const std::string redraw = "その行にあたる要素を描き直すか、選択範囲から外してください。";

struct Case {
  std::optional<Failure> failure;
  FailureKind kind;
  std::string english, japanese;
};

// Each kind of failure: the English message that scripts and the readmes quote, the whole
// Japanese line and the exit status. A line's failure is sorted by the fault found where its
// field or record was read.
std::vector<Case> line_cases() {
  using K = FailureKind;
  return {
      {thrown_by([] { filter_text("a\nb\n pt 1 2 3\n", 1); }), K::line_not_a_number,
       "jwc_temp.txt:3: invalid stod argument",
       at + "3 行目に、数値として読み取れない値があります。" + redraw + unchanged},
      {thrown_by([] { filter_text("lc9\r\nci 0 x 1\r\n", 1); }), K::line_not_a_number,
       "jwc_temp.txt:2: invalid stod argument",
       at + "2 行目に、数値として読み取れない値があります。" + redraw + unchanged},
      {thrown_by([] { filter_text("a\n\n\npt 1 1e400", 1); }), K::line_out_of_range,
       "jwc_temp.txt:4: stod argument out of range",
       at + "4 行目に、扱える範囲外の数値があります。" + redraw + unchanged},
      {thrown_by([] { filter_text("lc9\nci 0 0 1\nch 1 2 3 4\n", 1); }), K::line_without_quote,
       "jwc_temp.txt:3: invalid string position",
       at + "3 行目の文字要素に、文字列を囲む「\"」がありません。" + redraw + unchanged},
      // A line number past 32 bits is written whole.
      {thrown_by([] { at_line(4294967296, [] { throw ReadError{ReadFault::without_quote}; }); }),
       K::line_without_quote, "jwc_temp.txt:4294967296: invalid string position",
       at + "4294967296 行目の文字要素に、文字列を囲む「\"」がありません。" + redraw + unchanged},
  };
}

// The scale factor and the settings: the value as given, and what the user should give.
std::vector<Case> setting_cases() {
  using K = FailureKind;
  static constexpr const char* bat = "C:\\Tools\\upright\\upright-half.bat";
  return {
      {thrown_by([] { parse_scale_factor("abc"); }), K::scale_not_a_number,
       "scale factor 'abc': invalid stod argument",
       "upright: 倍率が数値ではありません。倍率には 1 や 0.5 のような半角数字を指定してください。" +
           unchanged},
      // A part's own braces are no part of the form.
      {thrown_by([] { parse_scale_factor("{line}"); }), K::scale_not_a_number,
       "scale factor '{line}': invalid stod argument",
       "upright: 倍率が数値ではありません。倍率には 1 や 0.5 のような半角数字を指定してください。" +
           unchanged},
      {thrown_by([] { parse_scale_factor("1e-999"); }), K::scale_out_of_range,
       "scale factor '1e-999': stod argument out of range",
       "upright: 倍率が扱える範囲外です。倍率には 1 や 0.5 のような半角数字を指定してください。" +
           unchanged},
      // The batch file's SCALE line: where it is, and what to write there. (The path is ASCII,
      // since on Windows it comes in the ANSI code page.)
      {thrown_by([] {
         check_scale_line({"0,5", false, bat});
       }),
       K::scale_line_invalid,
       "scale factor \"0,5\" in \"upright-half.bat\": not a number such as 2 or 0.5",
       "upright: " + std::string(bat) +
           " の SCALE の行の倍率が、2 や 0.5 のような数値ではありません。メモ帳で開いて、set "
           "\"SCALE=0.5\" のように半角数字で書き直してください。" +
           unchanged},
      {thrown_by([] {
         check_scale_line({"0.0", false, bat});
       }),
       K::scale_line_zero,
       "scale factor \"0.0\" in \"upright-half.bat\": would shrink the parts to a point",
       "upright: " + std::string(bat) +
           " の SCALE の行の倍率が 0 です。0 では目印の円の中がすべて 1 点に縮んでしまいます。"
           "メモ帳で開いて、1 や 0.5 のような 0 以外の数値に書き直してください。" +
           unchanged},
      {thrown_by([] {
         check_scale_line({" 2", true, bat});
       }),
       K::scale_line_spaced,
       "scale factor in \"upright-half.bat\": a space around \"=\" in the SCALE line (write set "
       "\"SCALE=2\", without spaces)",
       "upright: " + std::string(bat) +
           " の SCALE の行で、「=」の前後に空白があります。メモ帳で開いて、set \"SCALE=2\" "
           "のように空白を入れずに書き直してください。" +
           unchanged},
      // The line as the batch file holds it, judged against what cmd set: the slips that cmd
      // hides or turns into another slip.
      {thrown_by([] {
         check_written_scale_line({"50", false, bat}, written_scale_line("set \"SCALE=50%\""));
       }),
       K::scale_line_percent,
       "scale factor \"50%\" in \"upright-half.bat\": a percentage; write the factor instead "
       "(0.5 for 50 %)",
       "upright: " + std::string(bat) +
           " の SCALE の行の倍率「50%」がパーセントで書かれています。パーセントは使えません。"
           "メモ帳で開いて、50% なら 0.5、200% なら 2 のように、倍率を半角数字で書き直してくだ"
           "さい。" +
           unchanged},
      {thrown_by([] {
         check_written_scale_line({std::nullopt, false, bat}, written_scale_line("set \"SCALE="));
       }),
       K::scale_line_empty,
       "scale factor in \"upright-half.bat\": the SCALE line sets nothing (write a number such "
       "as 2 or 0.5 after \"SCALE=\")",
       "upright: " + std::string(bat) +
           " の SCALE の行に倍率が書かれていません。メモ帳で開いて、set \"SCALE=1\" のように"
           "「=」の後ろに半角数字を書いてください。" +
           unchanged},
      {thrown_by([] {
         check_written_scale_line(
             {"1e999", false, bat},
             written_scale_line("set \"SCALE=1" + std::string(400, '0') + "\""));
       }),
       K::scale_line_range,
       "scale factor \"1" + std::string(400, '0') +
           "\" in \"upright-half.bat\": too large, or too close to 0, for upright",
       "upright: " + std::string(bat) +
           " の SCALE の行の倍率が大きすぎるか、0 に近すぎて、upright で扱えません。メモ帳で開い"
           "て、1 や 0.5 のような数値に書き直してください。" +
           unchanged},
      {thrown_by([] {
         check_written_scale_line({"2", false, bat}, written_scale_line("@echo off\r\n"));
       }),
       K::scale_line_missing,
       "scale factor in \"upright-half.bat\": no line set \"SCALE=...\" (write the factor so: set "
       "\"SCALE=1\")",
       "upright: " + std::string(bat) +
           " に、倍率を指定する set \"SCALE=…\" の行がありません。メモ帳で開いて、set "
           "\"SCALE=1\" の行を書き加えてください。" +
           unchanged},
      {thrown_by([] {
         check_written_scale_line({std::nullopt, false, bat},
                                  written_scale_line("  set \"SCLAE=2\"\r\n"));
       }),
       K::scale_line_alike,
       "scale factor in \"upright-half.bat\": the line set \"SCLAE=2\" does not set SCALE (write "
       "set \"SCALE=1\")",
       "upright: " + std::string(bat) +
           " に、倍率を指定する set \"SCALE=…\" の行がありません。似た行「set \"SCLAE=2\"」が"
           "あります。メモ帳で開いて、set \"SCALE=1\" のように書き直してください。" +
           unchanged},
      {thrown_by([] {
         check_written_scale_line({"3", false, bat}, written_scale_line("set \"SCALE=2\""));
       }),
       K::scale_line_unread,
       "scale factor in \"upright-half.bat\": the line set \"SCALE=2\" did not set SCALE as "
       "written",
       "upright: " + std::string(bat) +
           " の SCALE の行「set \"SCALE=2\"」が、書かれたとおりに読み取られませんでした。メモ帳"
           "で開いて、set \"SCALE=0.5\" のように半角数字だけで書き直してください。" +
           unchanged},
      {thrown_by([] { thread_count_from_setting("0"); }), K::threads_setting,
       "UPRIGHT_THREADS '0': not a thread count from 1 to 256",
       "upright: 環境変数 UPRIGHT_THREADS の値が使えません。1 から 256 までの整数にするか、"
       "この変数を消してください。" +
           unchanged},
      {code_page_failure("65001", "932, 1252"), K::code_page_setting,
       "UPRIGHT_CODEPAGE '65001': unknown code page; accepted: 932, 1252",
       "upright: 環境変数 UPRIGHT_CODEPAGE の値が使えません。上の行に挙げた値のどれかにするか、"
       "この変数を消してください。" +
           unchanged},
  };
}

// The exchange file's failures, with the system's reason, and those the table tells alone.
std::vector<Case> system_cases() {
  using K = FailureKind;
  return {
      {system_failure(K::file_failed, "Is a directory"), K::file_failed,
       "jwc_temp.txt: Is a directory",
       "upright: " + file +
           " を読み込めないか、置き換えられません（Is a directory）。"
           "ファイルとフォルダーを確かめてから、もう一度実行してください。" +
           unchanged},
      {system_failure(K::file_read_only, "Permission denied"), K::file_read_only,
       "jwc_temp.txt: Permission denied",
       "upright: " + file +
           " は読み取り専用のため、置き換えられません（Permission denied）。変更してよいファイル"
           "なら、ファイルのプロパティで［読み取り専用］のチェックを外してから、もう一度実行して"
           "ください。" +
           unchanged},
      {system_failure(K::file_held, "Sharing violation"), K::file_held,
       "jwc_temp.txt: Sharing violation",
       "upright: " + file +
           " をほかのソフトが使用中のため、読み込めないか、置き換えられません（Sharing "
           "violation）。そのソフトでファイルを閉じるか、少し待ってから、もう一度実行してください"
           "。" +
           unchanged},
      {system_failure(K::disk_full, "No space left on device"), K::disk_full,
       "jwc_temp.txt: No space left on device",
       "upright: jwc_temp.txt のフォルダー「" + folder +
           "」があるドライブに、空き領域がありません（No space left on device）。そのドライブの"
           "空き領域を増やしてから、もう一度実行してください。" +
           unchanged},
      {system_failure(K::folder_refused, "Permission denied"), K::folder_refused,
       "jwc_temp.txt: the folder does not allow a new file (Permission denied)",
       "upright: jwc_temp.txt のフォルダー「" + folder +
           "」に新しいファイルを作れません（Permission denied）。書き込みできるフォルダーで作業"
           "してください。" +
           unchanged},
      {system_failure(K::drawing_changed, ""), K::drawing_changed,
       "jwc_temp.txt: another program changed the drawing while upright ran",
       "upright: 処理の途中で、ほかのソフトが " + file +
           " を書き換えました。その変更を残すため、変換した図面は書き込んでいません。図面を確かめて"
           "から、もう一度実行してください。" +
           unchanged},
      {system_failure(K::drawing_busy, ""), K::drawing_busy,
       "jwc_temp.txt: another upright is still working on the drawing",
       "upright: ほかの upright が " + file +
           " を処理しています。その処理が終わってから、もう一度実行してください。" + unchanged},
      {system_failure(K::drawing_written, ""), K::drawing_written,
       "jwc_temp.txt: another program is still writing the drawing",
       "upright: ほかのソフトが " + file +
           " にまだ書き込んでいます。そのソフトでファイルを閉じてから、もう一度実行してください。" +
           unchanged},
      {Failure(K::out_of_memory, {}), K::out_of_memory, "out of memory",
       "upright: メモリーが足りません。ほかのソフトを閉じてから、もう一度実行してください。" +
           unchanged},
      {system_failure(K::unforeseen, "thread"), K::unforeseen, "thread",
       "upright: 処理を続けられませんでした。理由は上の行のとおりです。" + unchanged},
  };
}

TEST(Failures, EachKindHasItsMessageItsJapaneseLineAndItsExitStatus) {
  std::vector<Case> cases = line_cases();
  for (auto more : {setting_cases(), system_cases()})
    cases.insert(cases.end(), more.begin(), more.end());
  std::set<FailureKind> seen;
  for (const Case& c : cases) {
    ASSERT_TRUE(c.failure) << c.english;
    EXPECT_EQ(c.failure->kind(), c.kind) << c.english;
    EXPECT_EQ(c.failure->what(), c.english);
    EXPECT_EQ(japanese_line(*c.failure, folder), c.japanese);
    EXPECT_EQ(meaning_of(c.kind).exit_status, 1) << c.english;
    seen.insert(c.kind);
  }
  // Every row of the table is read above: a new kind comes with its case.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(FailureKind::unforeseen) + 1);
}

// Only a fault found in reading names the line: any other failure on it (a fault of upright's
// own, memory) is no fault of the drawing's and goes on as it is.
TEST(Failures, OnlyAReadFaultIsALinesFailure) {
  EXPECT_THROW(at_line(3, [] { throw std::length_error("x"); }), std::length_error);
  EXPECT_THROW(at_line(3, [] { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_EQ(thrown_by([] { at_line(3, [] { throw ReadError{ReadFault::out_of_range}; }); })->kind(),
            FailureKind::line_out_of_range);
}

#ifndef _WIN32
TEST(Failures, AnUnknownCodePageIsASettingsFailure) {
  const std::optional<Failure> f = thrown_by([] { code_page_from_setting("65001"); });
  ASSERT_TRUE(f);
  EXPECT_EQ(f->kind(), FailureKind::code_page_setting);
  EXPECT_TRUE(std::string_view(f->what()).starts_with(
      "UPRIGHT_CODEPAGE '65001': unknown code page; accepted: 932, 936, "));
}
#endif

TEST(JapaneseLine, NamesTheFolderAsTheSystemWritesIt) {
  const Failure line = line_failure(7, ReadFault::not_a_number);
  const Failure folder_failure = system_failure(FailureKind::folder_refused, "Permission denied");
  const std::pair<std::string, std::string> cases[] = {
      {"/home/user/図面", "upright: /home/user/図面/jwc_temp.txt の 7 行目"},
      {"/", "upright: /jwc_temp.txt の 7 行目"},
      {"C:\\", "upright: C:\\jwc_temp.txt の 7 行目"},
      {"\\\\server\\share", "upright: \\\\server\\share\\jwc_temp.txt の 7 行目"},
      // When the system cannot say where the folder is, the name alone.
      {"", "upright: jwc_temp.txt の 7 行目"},
  };
  for (const auto& [where, start] : cases)
    EXPECT_TRUE(japanese_line(line, where).starts_with(start)) << japanese_line(line, where);
  EXPECT_TRUE(japanese_line(folder_failure, "")
                  .starts_with("upright: jwc_temp.txt のフォルダーに新しいファイルを作れません（"));
}

// Windows gives its reasons in the ANSI code page and ends them with a full stop; the Japanese
// line carries them in UTF-8 in （）, with one stop after.
TEST(JapaneseLine, TheSystemsReasonComesInUtf8WithoutItsStop) {
#ifdef _WIN32
  if (GetACP() != 932) GTEST_SKIP() << "needs the Japanese code page";
  const std::string denied =
      "\x83\x41\x83\x4e\x83\x5a\x83\x58\x82\xaa\x8b\x91\x94\xdb\x82\xb3\x82\xea\x82\xdc\x82\xb5"
      "\x82\xbd\x81\x42";
#else
  const std::string denied = "アクセスが拒否されました。";
#endif
  for (const FailureKind kind : {FailureKind::file_read_only, FailureKind::folder_refused}) {
    const std::string line = japanese_line(system_failure(kind, denied), "C:\\図面");
    EXPECT_NE(line.find("（アクセスが拒否されました）。"), std::string::npos) << line;
    EXPECT_EQ(line.find("。）"), std::string::npos) << line;
  }
}

#ifndef _WIN32
// The locale variables for one test, and the ones before it back afterwards.
class Locale {
 public:
  explicit Locale(const char* lc_all) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
      ::unsetenv(name);
    }
    ::setenv("LC_ALL", lc_all, 1);
  }
  ~Locale() {
    for (std::size_t i = 0; i < std::size(names); ++i) {
      if (saved_[i])
        ::setenv(names[i], saved_[i]->c_str(), 1);
      else
        ::unsetenv(names[i]);
    }
  }

 private:
  static constexpr const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::optional<std::string>> saved_;
};

// What the user reads: the English line, then for a Japanese user the Japanese line naming the
// folder the run works in; and the exit status.
TEST(ReportFailure, TheEnglishLineThenTheJapaneseOne) {
  const Failure failure = line_failure(12, ReadFault::not_a_number);
  const std::string english = "upright: jwc_temp.txt:12: invalid stod argument\n";
  const std::string japanese = "upright: " + current_folder() +
                               "/jwc_temp.txt の 12 行目に、数値として読み取れない値があります。" +
                               redraw + unchanged + "\n";
  const std::string memory = "upright: out of memory\n";
  const std::string memory_ja =
      "upright: メモリーが足りません。ほかのソフトを閉じてから、もう一度実行してください。" +
      unchanged + "\n";
  const std::string odd = "upright: thread\n";
  const std::string odd_ja =
      "upright: 処理を続けられませんでした。理由は上の行のとおりです。" + unchanged + "\n";
  for (const bool in_japanese : {false, true}) {
    const Locale locale(in_japanese ? "ja_JP.UTF-8" : "C");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(report_failure(failure), 1);
    EXPECT_EQ(report_out_of_memory(), 1);
    EXPECT_EQ(report_unforeseen("thread"), 1);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, in_japanese ? english + japanese + memory + memory_ja + odd + odd_ja
                                : english + memory + odd);
  }
}
#endif

}  // namespace
}  // namespace upright
