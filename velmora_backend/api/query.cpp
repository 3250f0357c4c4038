/*
 * Holds the parts of parameter decoding that do not depend on the record type: the 400 answers,
 * the path id, and the grouping of repeated keys on which `decode_form` relies.
 */
#include "velmora_backend/api/query.hpp"

#include <algorithm>

namespace api::query {

namespace web = platform::http;

namespace detail {

std::string keyed(std::string_view key, std::string_view reason) {
  std::string text(key);
  text += ": ";
  text += reason;
  return text;
}

std::vector<Gathered> gather(std::string_view raw_query) {
  std::vector<Gathered> gathered;
  for (auto& pair : web::split_query(raw_query)) {
    // A linear search over a vector keeps the keys in order of first appearance: a=1&b=2&a=3 gives
    // a with 1, 3 and then b with 2.
    auto group = std::find_if(gathered.begin(), gathered.end(), [&](const Gathered& g) { return g.key == pair.first; });
    if (group == gathered.end()) group = gathered.insert(gathered.end(), Gathered{std::move(pair.first), {}});
    group->values.push_back(std::move(pair.second));
  }
  return gathered;
}

}  // namespace detail

web::Response refusal(std::string_view reason) {
  std::string body(kRefusalPrefix);
  body += reason;
  return web::text_response(web::Status::bad_request, std::move(body));
}

web::Response path_refusal(std::string_view segment) {
  std::string body = "Invalid URL: Cannot parse `";
  body += web::valid_utf8(segment);  // the segment is percent-decoded: any bytes
  body += "` to a `";
  body += kPathIdType;
  body += "`";
  return web::text_response(web::Status::bad_request, std::move(body));
}

// Drops the parser's reason, since `path_id_handler` answers with `path_refusal`, which quotes the
// segment instead.
std::optional<std::int64_t> decode_path_id(std::string_view segment) {
  auto id = shared_types::parse_integer<std::int64_t>(segment);
  if (!id) return std::nullopt;
  return *id;
}

}  // namespace api::query
