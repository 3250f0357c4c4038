// Loader of ".env" files: settings for the process environment, one per line.
//
// Syntax, line by line (lines end with "\n"; a "\r" before it is dropped):
//   - a blank line, or one whose first non-blank character is "#", is skipped;
//   - otherwise: [export ]KEY=VALUE, blanks allowed around KEY and "=";
//     KEY is a letter or "_", then letters, digits, "_" or ".";
//   - VALUE unquoted: the rest of the line up to a "#" that follows a blank
//     (a comment), without surrounding blanks; may be empty;
//   - VALUE in single quotes: taken literally up to the next "'";
//   - VALUE in double quotes: up to the next unescaped '"', where \n, \t, \r,
//     \" and \\ stand for newline, tab, carriage return, '"' and '\'; any other
//     backslash stays as it is;
//   - after a closing quote only blanks and a "#" comment may follow.
// A quoted value ends on its own line; "$" has no meaning (no references to
// other variables). Any other line is malformed and ends the reading: the
// settings before it stand, nothing after it is read.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dotenv {

struct Setting {
  std::string key;
  std::string value;
  friend bool operator==(const Setting&, const Setting&) = default;
};

struct Parsed {
  std::vector<Setting> settings;              // in file order, up to the first malformed line
  std::optional<std::size_t> malformed_line;  // 1-based number of that line, if any
};

Parsed parse(std::string_view text);

// The first regular file named ".env" in `start` or in one of its parents,
// nearest first.
std::optional<std::filesystem::path> find(const std::filesystem::path& start);

// Finds the ".env" file from `start` upward and sets each of its settings
// that the environment does not already hold. Silent: a missing or
// unreadable file loads nothing, a malformed line ends the loading. Returns
// the file that was read, if any.
std::optional<std::filesystem::path> load(const std::filesystem::path& start);
// The same from the working directory.
std::optional<std::filesystem::path> load();

}  // namespace platform::dotenv
