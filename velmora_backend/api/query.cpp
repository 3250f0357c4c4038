#include "velmora_backend/api/query.hpp"

namespace api::query {

namespace http = platform::http;

namespace detail {

std::string keyed(std::string_view key, std::string_view reason) {
  std::string text(key);
  text += ": ";
  text += reason;
  return text;
}

}  // namespace detail

http::Response refusal(std::string_view reason) {
  std::string body(kRefusalPrefix);
  body += reason;
  return http::text_response(http::Status::bad_request, std::move(body));
}

http::Response path_refusal(std::string_view segment) {
  std::string body = "Invalid URL: Cannot parse `";
  body += segment;
  body += "` to a `";
  body += kPathIdType;
  body += "`";
  return http::text_response(http::Status::bad_request, std::move(body));
}

std::optional<std::int64_t> decode_path_id(std::string_view segment) {
  auto id = shared_types::parse_integer<std::int64_t>(segment);
  if (!id) return std::nullopt;
  return *id;
}

}  // namespace api::query
