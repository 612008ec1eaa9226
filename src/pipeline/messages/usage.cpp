/*
 * Picks the usage text (English or Japanese) or the version line by argument and language, and
 * writes it to standard output. console_text returns a view of one of the static strings below, so
 * the view stays valid for the whole run; print_console_text writes text that has bytes beyond
 * ASCII through write_out, so it reaches a Windows console or a redirected file in a code page the
 * user can read. When that fails, it writes the English usage instead.
 */
#include "pipeline/messages/usage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pipeline/messages/messages.h"

namespace upright {

namespace {

#ifdef _WIN32
// The readme the usage points to: on Windows the file beside the executable, elsewhere the README
// in the sources. The macros are joined into the string literals below at compile time.
#define UPRIGHT_README "readme.txt, beside upright.exe"
#define UPRIGHT_README_JA "upright.exe と同じフォルダーの readme-ja.txt"
#else
#define UPRIGHT_README "README.md, in upright's sources"
#define UPRIGHT_README_JA "upright のソースの README.md"
#endif

// Pure ASCII, so fwrite carries it unchanged on every system. That is why it is the fallback when
// the Japanese usage cannot be written.
constexpr std::string_view usage =
    "Usage: upright [SCALE]\n"
    "\n"
    "Turns the tilted parts of a drawing back to the upright. Your drawing program writes the\n"
    "drawing to jwc_temp.txt in the current folder and runs upright there, which rewrites the\n"
    "file in place: every record inside a circle drawn in line colour 9 (a rotation region) is\n"
    "turned back by the circle's tilt and scaled about its centre by SCALE.\n"
    "\n"
    "  SCALE          the scale factor: 1 keeps the size (the default), 2 doubles, 0.5 halves\n"
    "  -h, --help, /? show this text\n"
    "  --version      show upright's version\n"
    "  --notice [SCALE]\n"
    "                 the same run, but when nothing was turned (no circle in line colour 9,\n"
    "                 or nothing inside one) say why and end with status 3\n"
    "  --check-scale [BAT]\n"
    "                 check the scale factor line set \"SCALE=...\" of the batch file BAT\n"
    "                 (upright.bat) as it is written there and as it set SCALE: an optional\n"
    "                 sign, digits and at most one point, not 0; says what is wrong and\n"
    "                 touches no file\n"
    "  --say no-drawing | not-changed | crashed CODE\n"
    "                 print the batch file's own message in the user's language\n"
    "\n"
    "Exit status:\n"
    "  0  jwc_temp.txt was rewritten (a missing one is created empty)\n"
    "  1  the run ended, jwc_temp.txt is exactly as it was, and a line on standard error\n"
    "     says why\n"
    "  3  with --notice: jwc_temp.txt was rewritten, but nothing in it was turned\n"
    "\n"
    "More in " UPRIGHT_README ".\n";

// The same for a Japanese user, who reads the Japanese readme.
constexpr std::string_view japanese_usage =
    "使い方: upright [倍率]\n"
    "\n"
    "図面の傾いた部分を、傾きのない向きに戻します。作図ソフトが図面を現在のフォルダーの\n"
    "jwc_temp.txt に書き出して upright を実行すると、upright はそのファイルを書き換えます。\n"
    "線色 9 の円（目印の円）の中の要素を、円の傾きの分だけ戻し、円の中心を基準に倍率で\n"
    "拡大・縮小します。\n"
    "\n"
    "  倍率           1 で大きさを変えない（初期値）、2 で 2 倍、0.5 で 2 分の 1\n"
    "  -h, --help, /? この説明を表示する\n"
    "  --version      upright のバージョンを表示する\n"
    "  --notice [倍率]\n"
    "                 同じ処理をし、何も回転しなかったとき（線色 9 の円がないか、円の中に\n"
    "                 何もない）は理由を表示して終了コード 3 で終わる\n"
    "  --check-scale [BAT]\n"
    "                 バッチファイル BAT（upright.bat）の倍率の行 set \"SCALE=…\" を\n"
    "                 確かめる。図面には手を付けない\n"
    "  --say no-drawing | not-changed | crashed 終了コード\n"
    "                 バッチファイルのメッセージを利用者の言語で表示する\n"
    "\n"
    "終了コード:\n"
    "  0  jwc_temp.txt を書き換えた（ないときは空のファイルを作った）\n"
    "  1  処理を中止した。jwc_temp.txt は元のままで、理由を標準エラー出力に表示した\n"
    "  3  --notice のとき: jwc_temp.txt を書き換えたが、何も回転しなかった\n"
    "\n"
    "詳しくは " UPRIGHT_README_JA " を参照してください。\n";

// UPRIGHT_VERSION is joined to the literals, so it has to be defined as a string literal when the
// program is built.
constexpr std::string_view version = "upright " UPRIGHT_VERSION "\n";

}  // namespace

std::optional<std::string_view> console_text(std::string_view argument, Language language) {
  // Exact matches only: "-H", "--HELP" or "/h" get nothing here. "/?" is accepted on every
  // platform, not only on Windows.
  if (argument == "--help" || argument == "-h" || argument == "/?")
    return language == Language::japanese ? japanese_usage : usage;
  if (argument == "--version") return version;
  return std::nullopt;
}

int print_console_text(std::string_view text) {
  // Text beyond ASCII goes as every message does, so that the user can read it; where it
  // cannot, the English usage says it all.
  if (std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; })) {
    // write_out fails on a redirected Windows stream whose ANSI code page lacks a character, or
    // when the write itself fails. The English usage then follows through the plain fwrite below.
    if (write_out(text)) return 0;
    text = usage;
  }
  // Standard output is in text mode, so on Windows every line ends in CR LF there.
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
    return 0;
  // errno is the one left by the failed fwrite or fflush, and the exit status 1 matches a failed
  // run.
  std::fprintf(stderr, "upright: standard output: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace upright
