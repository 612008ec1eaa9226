#include "errors/errors.h"

#include <string>
#include <utility>

namespace upright {

namespace {

using K = FailureKind;

// The English messages are what scripts and the readmes quote: a change belongs there too. The
// Japanese line is "upright: ", the middle given here, and the sentence that the drawing was
// not changed. In it, {in_folder} is the full path of the folder that holds jwc_temp.txt with
// the separator after it, and {folder} that path in 「」 (each nothing when the system cannot
// say), since the user is to open the file there or mend the folder. A bad line is the drawing
// program's record of some part of the drawing, an element (要素) to draw again or leave out.
constexpr FailureMeaning table[] = {
    {K::line_not_a_number, "jwc_temp.txt:{line}: invalid stod argument",
     "{in_folder}jwc_temp.txt の {line} 行目に、数値として読み取れない値があります。"
     "その行にあたる要素を描き直すか、選択範囲から外してください。",
     1},
    {K::line_out_of_range, "jwc_temp.txt:{line}: stod argument out of range",
     "{in_folder}jwc_temp.txt の {line} 行目に、扱える範囲外の数値があります。"
     "その行にあたる要素を描き直すか、選択範囲から外してください。",
     1},
    {K::line_without_quote, "jwc_temp.txt:{line}: invalid string position",
     "{in_folder}jwc_temp.txt の {line} 行目の文字要素に、文字列を囲む「\"」がありません。"
     "その行にあたる要素を描き直すか、選択範囲から外してください。",
     1},
    // Full-width digits are the usual slip in a Japanese setting: they are no number.
    {K::scale_not_a_number, "scale factor '{value}': invalid stod argument",
     "倍率が数値ではありません。倍率には 1 や 0.5 のような半角数字を指定してください。", 1},
    {K::scale_out_of_range, "scale factor '{value}': stod argument out of range",
     "倍率が扱える範囲外です。倍率には 1 や 0.5 のような半角数字を指定してください。", 1},
    // A batch file's SCALE line, checked strictly before the batch file runs upright with it:
    // upright itself reads "0,5" as 0 and "2mm" as 2. {file} is the batch file as the batch
    // file names itself, the user's own copy (upright-half.bat) perhaps, to open in Notepad.
    {K::scale_line_invalid,
     "scale factor \"{value}\" in \"{file_name}\": not a number such as 2 or 0.5",
     "{file} の SCALE の行の倍率が、2 や 0.5 のような数値ではありません。"
     "メモ帳で開いて、set \"SCALE=0.5\" のように半角数字で書き直してください。",
     1},
    {K::scale_line_zero,
     "scale factor \"{value}\" in \"{file_name}\": would shrink the parts to a point",
     "{file} の SCALE の行の倍率が 0 です。0 では目印の円の中がすべて 1 点に縮んでしまいます。"
     "メモ帳で開いて、1 や 0.5 のような 0 以外の数値に書き直してください。",
     1},
    // cmd takes the space before "=" into the variable's name, and the one after into its value.
    {K::scale_line_spaced,
     "scale factor in \"{file_name}\": a space around \"=\" in the SCALE line (write set "
     "\"SCALE=2\", without spaces)",
     "{file} の SCALE の行で、「=」の前後に空白があります。"
     "メモ帳で開いて、set \"SCALE=2\" のように空白を入れずに書き直してください。",
     1},
    // set "SCALE=" unsets SCALE, and upright alone would then keep the size: the user meant
    // some factor and left it out.
    {K::scale_line_empty,
     "scale factor in \"{file_name}\": the SCALE line sets nothing (write a number such as 2 or "
     "0.5 after \"SCALE=\")",
     "{file} の SCALE の行に倍率が書かれていません。"
     "メモ帳で開いて、set \"SCALE=1\" のように「=」の後ろに半角数字を書いてください。",
     1},
    // cmd drops a lone "%" before the line runs: "50%" would reach upright as 50, fifty times.
    {K::scale_line_percent,
     "scale factor \"{value}\" in \"{file_name}\": a percentage; write the factor instead (0.5 "
     "for 50 %)",
     "{file} の SCALE の行の倍率「{value}」がパーセントで書かれています。"
     "パーセントは使えません。メモ帳で開いて、50% なら 0.5、200% なら 2 のように、"
     "倍率を半角数字で書き直してください。",
     1},
    {K::scale_line_range,
     "scale factor \"{value}\" in \"{file_name}\": too large, or too close to 0, for upright",
     "{file} の SCALE の行の倍率が大きすぎるか、0 に近すぎて、upright で扱えません。"
     "メモ帳で開いて、1 や 0.5 のような数値に書き直してください。",
     1},
    // A name mistyped ("SCLAE") or quoted otherwise ('SCALE=2') sets some other variable, and
    // SCALE stays as it was: the line that was meant is shown, to be mended.
    {K::scale_line_missing,
     "scale factor in \"{file_name}\": no line set \"SCALE=...\" (write the factor so: set "
     "\"SCALE=1\")",
     "{file} に、倍率を指定する set \"SCALE=…\" の行がありません。"
     "メモ帳で開いて、set \"SCALE=1\" の行を書き加えてください。",
     1},
    {K::scale_line_alike,
     "scale factor in \"{file_name}\": the line {value} does not set SCALE (write set "
     "\"SCALE=1\")",
     "{file} に、倍率を指定する set \"SCALE=…\" の行がありません。"
     "似た行「{value}」があります。メモ帳で開いて、set \"SCALE=1\" のように書き直してください。",
     1},
    // What the batch file set and what its line says differ in a way that none of the slips
    // above explains: neither is to be trusted.
    {K::scale_line_unread,
     "scale factor in \"{file_name}\": the line {value} did not set SCALE as written",
     "{file} の SCALE の行「{value}」が、書かれたとおりに読み取られませんでした。"
     "メモ帳で開いて、set \"SCALE=0.5\" のように半角数字だけで書き直してください。",
     1},
    {K::threads_setting, "UPRIGHT_THREADS '{value}': not a thread count from 1 to {limit}",
     "環境変数 UPRIGHT_THREADS の値が使えません。"
     "1 から {limit} までの整数にするか、この変数を消してください。",
     1},
    // The English line above names the values accepted.
    {K::code_page_setting, "UPRIGHT_CODEPAGE '{value}': unknown code page; accepted: {accepted}",
     "環境変数 UPRIGHT_CODEPAGE の値が使えません。"
     "上の行に挙げた値のどれかにするか、この変数を消してください。",
     1},
    // The system's reason goes along: it says what to look at when upright cannot tell.
    {K::file_failed, "jwc_temp.txt: {reason}",
     "{in_folder}jwc_temp.txt を読み込めないか、置き換えられません（{reason}）。"
     "ファイルとフォルダーを確かめてから、もう一度実行してください。",
     1},
    {K::file_read_only, "jwc_temp.txt: {reason}",
     "{in_folder}jwc_temp.txt "
     "は読み取り専用のため、置き換えられません（{reason}）。変更してよいファイルなら、"
     "ファイルのプロパティで［読み取り専用］のチェックを外してから、もう一度実行してください。",
     1},
    {K::file_held, "jwc_temp.txt: {reason}",
     "{in_folder}jwc_temp.txt "
     "をほかのソフトが使用中のため、読み込めないか、置き換えられません（{reason}）。"
     "そのソフトでファイルを閉じるか、少し待ってから、もう一度実行してください。",
     1},
    {K::disk_full, "jwc_temp.txt: {reason}",
     "jwc_temp.txt のフォルダー{folder}があるドライブに、空き領域がありません（{reason}）。"
     "そのドライブの空き領域を増やしてから、もう一度実行してください。",
     1},
    // The folder, not the file, is what to change: a place where the user may create files.
    {K::folder_refused, "jwc_temp.txt: the folder does not allow a new file ({reason})",
     "jwc_temp.txt のフォルダー{folder}に新しいファイルを作れません（{reason}）。"
     "書き込みできるフォルダーで作業してください。",
     1},
    // The other program's change is what the user wanted last: it stays, and this run's does not.
    {K::drawing_changed, "jwc_temp.txt: another program changed the drawing while upright ran",
     "処理の途中で、ほかのソフトが {in_folder}jwc_temp.txt を書き換えました。"
     "その変更を残すため、変換した図面は書き込んでいません。"
     "図面を確かめてから、もう一度実行してください。",
     1},
    {K::drawing_busy, "jwc_temp.txt: another upright is still working on the drawing",
     "ほかの upright が {in_folder}jwc_temp.txt を処理しています。"
     "その処理が終わってから、もう一度実行してください。",
     1},
    // The drawing program closes its file before it starts upright: a writer still there is
    // another program, whose writing would be lost or mixed into the converted drawing.
    {K::drawing_written, "jwc_temp.txt: another program is still writing the drawing",
     "ほかのソフトが {in_folder}jwc_temp.txt にまだ書き込んでいます。"
     "そのソフトでファイルを閉じてから、もう一度実行してください。",
     1},
    {K::out_of_memory, "out of memory",
     "メモリーが足りません。ほかのソフトを閉じてから、もう一度実行してください。", 1},
    {K::unforeseen, "{reason}", "処理を続けられませんでした。理由は上の行のとおりです。", 1},
};

constexpr bool in_kind_order() {
  for (std::size_t i = 0; i < std::size(table); ++i)
    if (table[i].kind != static_cast<FailureKind>(i)) return false;
  return std::size(table) == static_cast<std::size_t>(FailureKind::unforeseen) + 1;
}
static_assert(in_kind_order(), "the table has one row for each kind, in the kinds' order");

// The name of the file at path, whose folders are separated in Windows' way or in POSIX's.
std::string_view file_name(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The English message: the form with the parts as they came.
std::string english_text(FailureKind kind, const FailureParts& parts) {
  return fill_in(meaning_of(kind).english, [&](std::string_view name) -> std::string {
    if (name == "line") return std::to_string(parts.line);
    if (name == "value") return parts.value;
    if (name == "reason") return parts.reason;
    if (name == "accepted") return parts.accepted;
    if (name == "limit") return std::to_string(parts.limit);
    if (name == "file_name") return std::string(file_name(parts.file));
    return std::string("{").append(name).append("}");
  });
}

}  // namespace

Failure::Failure(FailureKind kind, FailureParts parts)
    : std::runtime_error(english_text(kind, parts)), kind_(kind), parts_(std::move(parts)) {}

const FailureMeaning& meaning_of(FailureKind kind) {
  return table[static_cast<std::size_t>(kind)];
}

Failure line_failure(std::size_t number, ReadFault fault) {
  FailureParts parts;
  parts.line = number;
  switch (fault) {
    case ReadFault::not_a_number:
      return Failure(K::line_not_a_number, std::move(parts));
    case ReadFault::out_of_range:
      return Failure(K::line_out_of_range, std::move(parts));
    case ReadFault::without_quote:
      break;
  }
  return Failure(K::line_without_quote, std::move(parts));
}

Failure scale_failure(std::string_view argument, ReadFault fault) {
  FailureParts parts;
  parts.value = argument;
  // A number that does not convert is no number, and nothing else fails in it.
  return Failure(fault == ReadFault::out_of_range ? K::scale_out_of_range : K::scale_not_a_number,
                 std::move(parts));
}

Failure scale_line_failure(FailureKind kind, std::string_view value, std::string_view file) {
  FailureParts parts;
  parts.value = value;
  parts.file = file;
  return Failure(kind, std::move(parts));
}

Failure threads_failure(std::string_view value, unsigned limit) {
  FailureParts parts;
  parts.value = value;
  parts.limit = limit;
  return Failure(K::threads_setting, std::move(parts));
}

Failure code_page_failure(std::string_view value, std::string accepted) {
  FailureParts parts;
  parts.value = value;
  parts.accepted = std::move(accepted);
  return Failure(K::code_page_setting, std::move(parts));
}

Failure system_failure(FailureKind kind, std::string reason) {
  FailureParts parts;
  parts.reason = std::move(reason);
  return Failure(kind, std::move(parts));
}

}  // namespace upright
