#include "pipeline/messages/notices.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "errors/errors.h"
#include "pipeline/messages/messages.h"

namespace upright {

namespace {

struct NoticeMeaning {
  NoticeKind kind;
  std::string_view name;      // what "--say" calls it; empty for a run's own notices
  std::string_view english;   // lines, each ending in "\n"; {folder} and {code} filled in
  std::string_view japanese;  // the same in Japanese, for a Japanese user
};

using N = NoticeKind;

// The batch file's messages were its own echo lines once: the English ones are those lines, so
// that what the readmes quote stays true. The window is about 80 columns wide, so a Japanese
// sentence has a line of its own.
constexpr NoticeMeaning notices[] = {
    {N::no_drawing, "no-drawing",
     "upright: there is no jwc_temp.txt in \"{folder}\".\n"
     "Your drawing program runs this batch file after it has written the drawing to\n"
     "jwc_temp.txt, in that file's folder; started by itself, it has nothing to work on.\n"
     "readme.txt (English) and readme-ja.txt (Japanese) beside upright.exe say how to\n"
     "register it with the drawing program.\n",
     "upright: フォルダー「{folder}」に jwc_temp.txt がありません。\n"
     "upright.bat は、作図ソフトが図面を jwc_temp.txt に書き出したあとに実行します。\n"
     "単独で実行しても、処理する図面はありません。何も変更・作成していません。\n"
     "作図ソフトへの登録方法は、upright.exe と同じフォルダーにある\n"
     "readme-ja.txt に書かれています。\n"},
    {N::not_changed, "not-changed",
     "upright did not change the drawing. readme.txt (English) and readme-ja.txt\n"
     "(Japanese) beside upright.exe explain the message above.\n",
     "upright は図面を変更していません。上のメッセージの意味と対処方法は、\n"
     "upright.exe と同じフォルダーの readme-ja.txt にあります。\n"},
    // The drawing is replaced in one step, if at all: it is never left half written.
    {N::crashed, "crashed",
     "upright stopped unexpectedly (exit code {code}). The drawing is either as it was or\n"
     "wholly converted. Please report this: readme.txt says how.\n",
     "upright が予期せず終了しました（終了コード {code}）。\n"
     "図面は元のままか、すべて変換済みかのどちらかで、途中までの変換はありません。\n"
     "readme-ja.txt の「不具合の報告」を参考にお知らせください。\n"},
    // A circle in another line colour, or one left out of the selection, makes no region.
    {N::no_regions, "",
     "upright: nothing was turned: the drawing has no circle in line colour 9.\n"
     "Draw the marking circle in line colour 9 and include it in the selection.\n",
     "upright: 図面に線色 9 の円（目印の円）がないため、何も回転していません。\n"
     "目印の円を線色 9 で描き、選択範囲に含めてから、もう一度実行してください。\n"},
    {N::nothing_inside, "",
     "upright: nothing was turned: no part lies inside a circle in line colour 9.\n"
     "A part turns only when its reference point lies inside the circle, a segment only\n"
     "when both its ends lie inside one circle.\n",
     "upright: 目印の円（線色 9 の円）の中に要素がないため、何も回転していません。\n"
     "要素は基準点が円の中にあるとき、線は両端点が同じ 1 つの円の中にあるときだけ\n"
     "回転します。円を描き直すか、選択範囲を確かめてください。\n"},
};

constexpr bool in_kind_order() {
  for (std::size_t i = 0; i < std::size(notices); ++i)
    if (notices[i].kind != static_cast<NoticeKind>(i)) return false;
  return std::size(notices) == static_cast<std::size_t>(NoticeKind::nothing_inside) + 1;
}
static_assert(in_kind_order(), "the table has one row for each kind, in the kinds' order");

const NoticeMeaning& meaning_of(NoticeKind kind) {
  return notices[static_cast<int>(kind)];
}

// A crash's code as cmd gives it, a whole number; anything else is not shown.
std::string_view shown_code(std::string_view code) {
  const bool number = !code.empty() && code.size() <= 12 &&
                      std::all_of(code.begin() + (code[0] == '-'), code.end(),
                                  [](char c) { return c >= '0' && c <= '9'; }) &&
                      code != "-";
  return number ? code : "?";
}

// Writes each line of form, with its parts filled in.
void write_lines(LineCode code, std::string_view form, std::string_view folder,
                 std::string_view exit_code) {
  const std::string text = fill_in(form, [&](std::string_view name) -> std::string {
    if (name == "folder") return std::string(folder);
    if (name == "code") return std::string(exit_code);
    return std::string("{").append(name).append("}");
  });
  std::string_view rest = text;
  for (std::size_t end; (end = rest.find('\n')) != std::string_view::npos;) {
    write_line(code, {rest.substr(0, end)});
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

std::optional<NoticeKind> notice_named(std::string_view name) {
  for (const NoticeMeaning& notice : notices)
    if (!notice.name.empty() && notice.name == name) return notice.kind;
  return std::nullopt;
}

void say(NoticeKind kind, std::string_view code) noexcept {
  const NoticeMeaning& notice = meaning_of(kind);
  const std::string_view exit_code = shown_code(code);
  try {
    const std::string folder = current_folder();
    write_lines(LineCode::system, notice.english, utf8_in_system_text(folder), exit_code);
    if (user_language() == Language::japanese)
      write_lines(LineCode::utf8, notice.japanese, folder, exit_code);
  } catch (const std::exception&) {
    // No memory for the lines: the batch file's window shows the exit status's meaning anyway.
  }
}

int say_for_batch_file(int argc, char** argv) noexcept {
  const std::optional<NoticeKind> kind = argc > 2 ? notice_named(argv[2]) : std::nullopt;
  if (!kind) {
    write_line(LineCode::system, {"upright: --say takes no-drawing, not-changed or crashed CODE"});
    return 1;
  }
  say(*kind, argc > 3 ? argv[3] : "");
  return 0;
}

}  // namespace upright
