// Fuzzing the read API's query decoding: the input is taken as a raw query
// string and decoded into every query record (ordinary decoding, and the
// form-style decoding of the season standings), and as a path id. No crash,
// no sanitizer report, and every outcome well formed:
//   - a refusal answers 400 "text/plain; charset=utf-8" with the refusal
//     prefix, and its body is valid UTF-8;
//   - a decoded record, written back as a query string, decodes to the same
//     record;
//   - a decoded path id is the number the segment writes.
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/http/query.hpp"
#include "velmora_backend/api/best.hpp"
#include "velmora_backend/api/cars.hpp"
#include "velmora_backend/api/events.hpp"
#include "velmora_backend/api/http.hpp"
#include "velmora_backend/api/query.hpp"
#include "velmora_backend/api/season.hpp"
#include "velmora_backend/api/tracks.hpp"

namespace {

namespace query = api::query;
namespace web = platform::http;
using shared_types::Pagination;

[[noreturn]] void fail(const char* what, std::string_view input, std::string_view text) {
  std::fprintf(stderr, "%s\n  input: %.*s\n  text: %.*s\n", what, static_cast<int>(input.size()), input.data(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

void check_refusal(const web::Response& answer, std::string_view expected_prefix, std::string_view input) {
  const std::string& body = answer.body();
  if (answer.result() != web::Status::bad_request) fail("refusal status is not 400", input, body);
  if (answer[boost::beast::http::field::content_type] != "text/plain; charset=utf-8")
    fail("refusal content type", input, body);
  if (!body.starts_with(expected_prefix) || body.size() == expected_prefix.size())
    fail("refusal without prefix or reason", input, body);
  if (web::valid_utf8(body) != body) fail("refusal is no valid UTF-8", input, body);
}

// One value written so that decoding gives it back (a plus sign escaped).
template <class T>
std::string encode_value(const T& value) {
  if constexpr (std::is_same_v<T, shared_types::SpeedCategory>) {
    std::string text;
    for (char c : shared_types::json_text(value)) text += c == '+' ? std::string("%2B") : std::string(1, c);
    return text;
  } else {
    return std::to_string(value);
  }
}

// The record as a query string: every present value under its key; list
// elements under a repeated key; the paging keys as their own.
template <class Q>
std::string encode(const Q& record) {
  std::string out;
  const auto pair = [&](std::string_view key, const std::string& value) {
    out.append(out.empty() ? "" : "&").append(key).append("=").append(value);
  };
  boost::mp11::mp_for_each<boost::describe::describe_members<Q, boost::describe::mod_public>>([&](auto member) {
    const auto& field = record.*member.pointer;
    using Field = std::remove_cvref_t<decltype(field)>;
    if constexpr (std::is_same_v<Field, Pagination>) {
      pair("page", encode_value(field.page));
      pair("limit", encode_value(field.limit));
      if (field.last) pair("last", encode_value(*field.last));
    } else if constexpr (requires { field.has_value(); }) {
      if constexpr (requires { field->size(); }) {
        if (field)
          for (auto element : *field) pair(member.name, encode_value(element));
      } else if (field) {
        pair(member.name, encode_value(*field));
      }
    } else {
      pair(member.name, encode_value(field));
    }
  });
  return out;
}

template <class Q, class Decode>
void check_record(std::string_view input, Decode decode) {
  const auto decoded = decode(input);
  if (!decoded) {
    check_refusal(query::refusal(decoded.error()), query::kRefusalPrefix, input);
    return;
  }
  const std::string written = encode(*decoded);
  const auto again = decode(written);
  if (!again) fail("a written record is refused", input, written);
  if (encode(*again) != written) fail("a written record decodes to another", input, written);
}

template <class Q>
void check_ordinary(std::string_view input) {
  check_record<Q>(input, [](std::string_view text) { return query::decode<Q>(text); });
}

void check_path_id(std::string_view segment) {
  const auto id = query::decode_path_id(segment);
  if (!id) {
    check_refusal(query::path_refusal(segment), "Invalid URL: Cannot parse `", segment);
    return;
  }
  // The segment is the id's digits, maybe with a sign and leading zeros.
  std::string_view digits = segment;
  const bool negative = digits.starts_with('-');
  if (digits.starts_with('-') || digits.starts_with('+')) digits.remove_prefix(1);
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  std::string written = std::to_string(*id);
  if (written.starts_with('-')) written.erase(0, 1);
  if (written != digits || (negative && *id > 0) || (!negative && *id < 0)) fail("path id misread", segment, written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check_ordinary<api::events::EventQuery>(input);
  check_ordinary<api::events::SingleEventQuery>(input);
  check_ordinary<api::best::TrackBestQuery>(input);
  check_ordinary<api::best::DriverBestQuery>(input);
  check_ordinary<api::best::EventBestQuery>(input);
  check_ordinary<api::season::SeasonQuery>(input);
  check_ordinary<api::tracks::TrackQuery>(input);
  check_ordinary<api::cars::CarQuery>(input);
  check_ordinary<api::http::LapQuery>(input);
  check_ordinary<api::http::MultiLapsQuery>(input);
  check_record<api::season::SeasonStandingQuery>(
      input, [](std::string_view text) { return query::decode_form<api::season::SeasonStandingQuery>(text); });
  check_path_id(input);
  return 0;
}
