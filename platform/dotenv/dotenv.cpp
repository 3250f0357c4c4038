/*
 * Turns text into key/value settings line by line and copies them into the process environment.
 * Loading walks up from a starting folder to the nearest file, reads it whole, parses it and sets
 * each key the environment lacks. The parser keeps no state between lines: each one is cut off,
 * trimmed and handed to one of three value readers chosen by its first value character. An empty
 * optional from a reader marks the line malformed and stops the parse.
 */
#include "platform/dotenv/dotenv.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace platform::dotenv {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim_right(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// What may follow a value: nothing, blanks, or blanks then a comment.
bool only_comment_left(std::string_view rest) {
  rest = trim_left(rest);
  return rest.empty() || rest.front() == '#';
}

// Never refuses: a quote inside the value is an ordinary character, and a value that opens with
// "#" comes out empty. For example, "a#b # c" gives "a#b".
std::optional<std::string> unquoted_value(std::string_view text) {
  // A "#" starts a comment when it opens the value or follows a blank.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '#' && (i == 0 || is_blank(text[i - 1]))) {
      text = text.substr(0, i);
      break;
    }
  }
  return std::string(trim_right(text));
}

std::optional<std::string> single_quoted_value(std::string_view text) {
  // The search starts at 1 because text[0] is the opening quote. A second quote directly after it
  // gives an empty value.
  const auto close = text.find('\'', 1);
  if (close == std::string_view::npos || !only_comment_left(text.substr(close + 1))) return std::nullopt;
  return std::string(text.substr(1, close - 1));
}

std::optional<std::string> double_quoted_value(std::string_view text) {
  std::string value;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      if (!only_comment_left(text.substr(i + 1))) return std::nullopt;
      return value;
    }
    // A known escape consumes both characters, so an escaped quote cannot close the value. For an
    // unknown one the backslash is kept and the next character takes its normal turn: "a\qb" stays
    // a\qb.
    if (c == '\\' && i + 1 < text.size()) {
      const char next = text[i + 1];
      const char* escaped = nullptr;
      switch (next) {
        case 'n':
          escaped = "\n";
          break;
        case 't':
          escaped = "\t";
          break;
        case 'r':
          escaped = "\r";
          break;
        case '"':
          escaped = "\"";
          break;
        case '\\':
          escaped = "\\";
          break;
        default:
          break;
      }
      if (escaped != nullptr) {
        value += escaped;
        ++i;
        continue;
      }
    }
    value += c;
  }
  return std::nullopt;  // no closing quote on this line
}

// One non-blank, non-comment line; nullopt when it is malformed.
std::optional<Setting> parse_setting(std::string_view line) {
  line = trim_left(line);
  constexpr std::string_view kExport = "export";
  // The blank after the word is required, so "exported=1" and "export=1" still read as keys of
  // their own.
  if (line.starts_with(kExport) && line.size() > kExport.size() && is_blank(line[kExport.size()])) {
    line = trim_left(line.substr(kExport.size()));
  }
  if (line.empty() || !is_key_start(line.front())) return std::nullopt;
  std::size_t key_end = 1;
  while (key_end < line.size() && is_key_char(line[key_end])) ++key_end;
  Setting setting{std::string(line.substr(0, key_end)), {}};

  // The key scan stops at the first foreign character, so "A-B=1" leaves "-B=1" here and is
  // refused for lacking "=".
  std::string_view rest = trim_left(line.substr(key_end));
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  rest = trim_left(rest.substr(1));

  std::optional<std::string> value;
  if (rest.starts_with('\'')) {
    value = single_quoted_value(rest);
  } else if (rest.starts_with('"')) {
    value = double_quoted_value(rest);
  } else {
    value = unquoted_value(rest);
  }
  if (!value) return std::nullopt;
  setting.value = std::move(*value);
  return setting;
}

}  // namespace

Parsed parse(std::string_view text) {
  Parsed parsed;
  std::size_t number = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so the number matches the file: "A=1",
    // an empty line, then "B" reports 3.
    ++number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Must go before parsing, since "\r" is not a blank here: it would stay in an unquoted value
    // and make a quoted one malformed.
    if (line.ends_with('\r')) line.remove_suffix(1);

    const std::string_view content = trim_left(line);
    if (content.empty() || content.front() == '#') continue;
    auto setting = parse_setting(content);
    if (!setting) {
      parsed.malformed_line = number;
      break;
    }
    parsed.settings.push_back(std::move(*setting));
  }
  return parsed;
}

std::optional<std::filesystem::path> find(const std::filesystem::path& start) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::absolute(start, ec).lexically_normal();
  if (ec) return std::nullopt;
  if (!dir.has_filename()) dir = dir.parent_path();  // "a/b/" names the folder "a/b"
  while (true) {
    std::filesystem::path candidate = dir / ".env";
    // An error while checking counts as not found, and the walk goes on to the parent.
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    if (!dir.has_relative_path()) return std::nullopt;  // reached the root
    dir = dir.parent_path();
  }
}

std::optional<std::filesystem::path> load(const std::filesystem::path& start) {
  auto path = find(start);
  if (!path) return std::nullopt;
  std::ifstream file(*path, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!file.good() && !file.eof()) return std::nullopt;  // unreadable: load nothing
  // Without overwriting, the first of two equal keys wins: A=1 then A=2 leaves 1. A variable
  // already set to an empty value is kept too.
  for (const Setting& setting : parse(text).settings) {
    ::setenv(setting.key.c_str(), setting.value.c_str(), /*overwrite=*/0);
  }
  return path;
}

std::optional<std::filesystem::path> load() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return load(cwd);
}

}  // namespace platform::dotenv
