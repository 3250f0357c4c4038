// Fuzzing the decoder of the data interface's body: no crash, no sanitizer
// report, and every answer well formed:
//   - a refusal is 400 or 422 with its prefix and " at line L column C" at
//     the end, naming a place that exists in the body;
//   - a body refused as not fitting (422) and an accepted body are
//     well-formed JSON (Boost.JSON parses them too);
//   - an accepted body is refused for trailing characters once something
//     follows it.
#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/src.hpp>  // Boost.JSON built into the target, instrumented like the rest
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "velmora_backend/api/data_interface/body.hpp"

namespace {

using api::data_interface::BodyRefusal;
using api::data_interface::decode_wrapper;
using api::data_interface::Wrapper;

[[noreturn]] void fail(const char* what, std::string_view body, std::string_view text) {
  std::fprintf(stderr, "%s\n  text: %.*s\n  body size: %zu\n", what, static_cast<int>(text.size()), text.data(),
               body.size());
  std::abort();
}

bool starts_with_prefix(const BodyRefusal& refusal) {
  const std::string_view text = refusal.text;
  if (refusal.status == 400) return text.starts_with(std::string(api::data_interface::kMalformedBody) + ": ");
  if (refusal.status == 422) return text.starts_with(std::string(api::data_interface::kUnfitBody) + ": ");
  return false;
}

bool read_number(std::string_view text, std::size_t& at, std::size_t& value) {
  const std::size_t start = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (value > 100'000'000) return false;
    value = value * 10 + static_cast<std::size_t>(text[at++] - '0');
  }
  return at > start;
}

// The place at the end of the text, which must exist in the body: its line
// is one of the body's lines and its column at most that line's length.
bool names_a_place_in(std::string_view text, std::string_view body) {
  const std::size_t at_line = text.rfind(" at line ");
  if (at_line == std::string_view::npos) return false;
  std::size_t at = at_line + 9;
  std::size_t line = 0;
  std::size_t column = 0;
  if (!read_number(text, at, line) || text.substr(at, 8) != " column ") return false;
  at += 8;
  if (!read_number(text, at, column) || at != text.size() || line == 0) return false;
  std::size_t line_start = 0;
  for (std::size_t n = 1; n < line; ++n) {
    line_start = body.find('\n', line_start);
    if (line_start == std::string_view::npos) return false;
    ++line_start;
  }
  const std::size_t line_end = std::min(body.find('\n', line_start), body.size());
  return column <= line_end - line_start;
}

// Whether Boost.JSON finds the text well-formed, nesting limit included.
bool well_formed(std::string_view body, std::string& error) {
  boost::json::parse_options options;
  options.max_depth = 127;
  boost::system::error_code ec;
  boost::json::parse(body, ec, {}, options);
  error = ec.message();
  // Boost.JSON refuses exponents beyond its range even where the number is
  // just zero (1e-99999999999); we read those as zero.
  return !ec || ec == boost::json::error::exponent_overflow;
}

void check_refusal(const BodyRefusal& refusal, std::string_view body) {
  if (!starts_with_prefix(refusal)) fail("refusal without its status and prefix", body, refusal.text);
  if (!names_a_place_in(refusal.text, body)) fail("refusal without a place in the body", body, refusal.text);
  std::string error;
  if (refusal.status == 422 && !well_formed(body, error)) fail("a malformed body refused as a misfit", body, error);
}

void check_accepted(std::string_view body) {
  std::string error;
  if (!well_formed(body, error)) fail("accepted a body that Boost.JSON refuses", body, error);

  const std::string followed = std::string(body) + "x";
  const auto decoded = decode_wrapper(followed);
  const auto* refusal = std::get_if<BodyRefusal>(&decoded);
  if (!refusal || refusal->status != 400 || refusal->text.find("trailing characters at line") == std::string::npos) {
    fail("an accepted body followed by a letter was not refused for trailing characters", body,
         refusal ? std::string_view(refusal->text) : "accepted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto decoded = decode_wrapper(body);
  if (const auto* refusal = std::get_if<BodyRefusal>(&decoded)) {
    check_refusal(*refusal, body);
  } else {
    check_accepted(body);
  }
  return 0;
}
