#include "pipeline/messages/messages.h"

#include <gtest/gtest.h>

#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/errors/errors.h"
#include "pipeline/passes.h"
#include "pipeline/run.h"
#include "pipeline/tokens/codepage.h"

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

template <class F>
std::exception_ptr thrown_by(F f) {
  try {
    f();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

std::string japanese_line_of(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return japanese_line(e);
  }
}

// Each failure the run can end with, made where the run makes it, and what its Japanese line
// must say beside the end every line has.
TEST(JapaneseLine, SaysWhatIsWrongWhereAndThatTheDrawingIsUnchanged) {
  struct Case {
    std::exception_ptr thrown;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {thrown_by([] { filter_text("a\nb\n pt 1 2 3\n", 1); }),
       {"jwc_temp.txt の 3 行目に、数として読めない値があります。", "要素を描き直すか"}},
      {thrown_by([] { filter_text("a\n\n\npt 1 1e400", 1); }),
       {"jwc_temp.txt の 4 行目に、扱える範囲を超える数があります。"}},
      {thrown_by([] { filter_text("lc9\nci 0 0 1\nch 1 2 3 4\n", 1); }),
       {"jwc_temp.txt の 3 行目の文字に、文字列の始まりを示す「\"」がありません。"}},
      {thrown_by([] { filter_text("lc9\r\nci 0 x 1\r\n", 1); }), {"の 2 行目に、数として"}},
      {thrown_by([] { throw LineError(4294967296, std::length_error("x")); }),
       {"jwc_temp.txt の 4294967296 行目を読み取れません。"}},
      {thrown_by([] { parse_scale_factor("abc"); }), {"倍率が数ではありません。", "1 や 0.5"}},
      {thrown_by([] { parse_scale_factor("1e-999"); }), {"倍率が扱える範囲を超えています。"}},
      {thrown_by([] { thread_count_from_setting("0"); }),
       {"環境変数 UPRIGHT_THREADS の値が使えません。", "1 から 256 までの整数"}},
      {thrown_by([] { throw FileError("No space left on device"); }),
       {"jwc_temp.txt を読み込めないか、置き換えられません（No space left on device）。"}},
      {thrown_by([] { throw FolderError("Permission denied"); }),
       {"jwc_temp.txt のフォルダーに新しいファイルを作れません（Permission denied）。",
        "書き込みできるフォルダー"}},
      {thrown_by([] { throw ChangedError(); }),
       {"ほかのソフトが jwc_temp.txt を書き換えました。", "その変更を残すため"}},
      {thrown_by([] { throw BusyError(); }), {"ほかの upright が jwc_temp.txt を処理しています。"}},
      {thrown_by([] { throw std::bad_alloc(); }), {"メモリーが足りません。"}},
      {thrown_by([] { throw std::runtime_error("thread"); }), {"理由は上の行のとおりです。"}},
#ifndef _WIN32
      {thrown_by([] { select_code_page_from_setting("65001"); }),
       {"環境変数 UPRIGHT_CODEPAGE の値が使えません。"}},
#endif
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.thrown) << c.says[0];
    const std::string line = japanese_line_of(c.thrown);
    EXPECT_TRUE(line.starts_with("upright: ")) << line;
    EXPECT_TRUE(line.ends_with("図面（jwc_temp.txt）は変更していません。")) << line;
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    for (const std::string& part : c.says) EXPECT_NE(line.find(part), std::string::npos) << line;
  }
}

#ifdef _WIN32
// Windows gives its reasons in the ANSI code page; the Japanese line carries them in UTF-8.
TEST(JapaneseLine, TheSystemsReasonComesInUtf8) {
  if (GetACP() != 932) GTEST_SKIP() << "needs the Japanese code page";
  const std::string denied_sjis = "\x83\x41\x83\x4e\x83\x5a\x83\x58\x82\xaa\x8b\x91\x94\xdb";
  const std::string line = japanese_line(FileError(denied_sjis));
  EXPECT_NE(line.find("（アクセスが拒否）"), std::string::npos) << line;
}
#endif

}  // namespace
}  // namespace upright
