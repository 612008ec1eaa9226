#include "pipeline/messages/messages.h"

#include <cstdio>
#include <new>
#include <string>

#include "pipeline/errors/errors.h"
#include "pipeline/run.h"

namespace upright {

namespace {

// Every Japanese line ends so: whatever went wrong, the file is as the drawing program wrote it.
constexpr std::string_view unchanged = "図面（jwc_temp.txt）は変更していません。";
constexpr std::string_view out_of_memory =
    "upright: メモリーが足りません。ほかのソフトを閉じてから、もう一度実行してください。"
    "図面（jwc_temp.txt）は変更していません。";

// A bad line is the drawing program's record of some part of the drawing: that part is what to
// fix.
std::string line_text(const LineError& e) {
  std::string text =
      "upright: " + std::string(exchange_file_name) + " の " + std::to_string(e.number()) + " 行目";
  switch (e.fault()) {
    case Fault::not_a_number:
      text += "に、数として読めない値があります。";
      break;
    case Fault::out_of_range:
      text += "に、扱える範囲を超える数があります。";
      break;
    case Fault::no_quote:
      text += "の文字に、文字列の始まりを示す「\"」がありません。";
      break;
    case Fault::other:
      text += "を読み取れません。";
      break;
  }
  return text + "その行にあたる要素を描き直すか、選択から外してください。" + std::string(unchanged);
}

// Full-width digits are the usual slip in a Japanese setting: they are no number.
std::string scale_factor_text(const ScaleFactorError& e) {
  std::string text = e.fault() == Fault::out_of_range ? "upright: 倍率が扱える範囲を超えています。"
                                                      : "upright: 倍率が数ではありません。";
  return text + "倍率には 1 や 0.5 のような半角の数を指定してください。" + std::string(unchanged);
}

// The English line above names the value and, for the code page, the values accepted.
std::string setting_text(const SettingError& e) {
  if (e.setting() == SettingError::Setting::threads)
    return "upright: 環境変数 UPRIGHT_THREADS の値が使えません。1 から " +
           std::to_string(max_threads) + " までの整数にするか、この変数を消してください。" +
           std::string(unchanged);
  return "upright: 環境変数 UPRIGHT_CODEPAGE の値が使えません。上の行に挙げた値のどれかにするか、"
         "この変数を消してください。" +
         std::string(unchanged);
}

// The system's reason goes along: it says what to look at (rights, room, another program).
std::string file_text(const FileError& e) {
  return "upright: " + std::string(exchange_file_name) + " を読み込めないか、置き換えられません（" +
         system_text_in_utf8(e.reason()) +
         "）。ファイルとフォルダーを確かめてから、もう一度実行してください。" +
         std::string(unchanged);
}

// The folder, not the file, is what to change: a place where the user may create files.
std::string folder_text(const FolderError& e) {
  return "upright: jwc_temp.txt のフォルダーに新しいファイルを作れません（" +
         system_text_in_utf8(e.system_reason()) +
         "）。書き込みできるフォルダーで作業してください。" + std::string(unchanged);
}

// Another program's change is kept: the user looks at the drawing before running again.
constexpr std::string_view changed_text =
    "upright: 処理の途中で、ほかのソフトが jwc_temp.txt を書き換えました。その変更を残すため、"
    "変換した図面は書き込んでいません。図面を確かめてから、もう一度実行してください。";
// The other run will end soon: waiting for it is all there is to do.
constexpr std::string_view busy_text =
    "upright: ほかの upright が jwc_temp.txt を処理しています。その処理が終わってから、"
    "もう一度実行してください。";

// True for "ja" or "ja_..." in UTF-8, however the code set is spelt ("UTF-8", "utf8").
bool is_japanese(std::string_view locale) {
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  if (language != "ja") return false;
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return false;
  std::string codeset;
  for (char c : locale.substr(dot + 1, locale.find('@', dot) - dot - 1)) {
    if (c == '-' || c == '_') continue;
    codeset += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return codeset == "utf8";
}

}  // namespace

Language language_from_locale(std::optional<std::string_view> lc_all,
                              std::optional<std::string_view> lc_messages,
                              std::optional<std::string_view> lang) {
  for (const std::optional<std::string_view>& value : {lc_all, lc_messages, lang}) {
    if (value && !value->empty())
      return is_japanese(*value) ? Language::japanese : Language::english;
  }
  return Language::english;
}

std::string japanese_line(const std::exception& e) {
  if (const auto* line = dynamic_cast<const LineError*>(&e)) return line_text(*line);
  if (const auto* folder = dynamic_cast<const FolderError*>(&e)) return folder_text(*folder);
  if (dynamic_cast<const ChangedError*>(&e))
    return std::string(changed_text) + std::string(unchanged);
  if (dynamic_cast<const BusyError*>(&e)) return std::string(busy_text) + std::string(unchanged);
  if (const auto* file = dynamic_cast<const FileError*>(&e)) return file_text(*file);
  if (const auto* scale = dynamic_cast<const ScaleFactorError*>(&e))
    return scale_factor_text(*scale);
  if (const auto* setting = dynamic_cast<const SettingError*>(&e)) return setting_text(*setting);
  if (dynamic_cast<const std::bad_alloc*>(&e)) return std::string(out_of_memory);
  return "upright: 処理を続けられませんでした。理由は上の行のとおりです。" + std::string(unchanged);
}

void report_failure(const std::exception& e) noexcept {
  // Out of memory, the message must not need any: its texts are written as they stand.
  const bool no_memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
  std::fprintf(stderr, "upright: %s\n", no_memory ? "out of memory" : e.what());
  if (user_language() != Language::japanese) return;
  if (no_memory) {
    write_user_line(out_of_memory);
    return;
  }
  try {
    write_user_line(japanese_line(e));
  } catch (const std::exception&) {
    // The English line has said why; the Japanese one cannot be made now.
  }
}

}  // namespace upright
