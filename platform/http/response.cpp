/*
 * Builds the plain answers, reads path and query out of a request's target, and recognises JSON
 * content types. The three public builders differ only in the content type they hand to
 * make_response, which sets the header fields and takes over the body.
 */
#include <algorithm>
#include <cctype>

#include "platform/http/http.hpp"

namespace platform::http {

namespace {

constexpr std::string_view kTextContentType = "text/plain; charset=utf-8";
constexpr std::string_view kJsonContentType = "application/json";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts matter: std::tolower is undefined for a negative char other than EOF, which a byte
    // above 127 can be.
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && equals_ignoring_case(text.substr(text.size() - suffix.size()), suffix);
}

Response make_response(Status status, std::string body, std::string_view content_type) {
  Response response{status, 11};
  if (!content_type.empty()) response.set(beast::http::field::content_type, content_type);
  response.body() = std::move(body);
  // Must follow the body's assignment, because Content-Length is computed from the body as it is
  // now.
  response.prepare_payload();
  return response;
}

}  // namespace

// The view points into the request's own target, so it must not outlive the request or a change of
// its target. Without a '?', find gives npos and substr returns the whole target.
std::string_view RequestContext::path() const {
  std::string_view target = request.target();
  return target.substr(0, target.find('?'));
}

std::string_view RequestContext::query() const {
  std::string_view target = request.target();
  auto mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

Response text_response(Status status, std::string body) {
  return make_response(status, std::move(body), kTextContentType);
}

Response bare_response(Status status, std::string body) { return make_response(status, std::move(body), {}); }

Response json_response(std::string json, Status status) {
  return make_response(status, std::move(json), kJsonContentType);
}

bool is_json_content_type(std::string_view content_type) {
  // "application/problem+json; charset=utf-8" is cut to "application/problem+json", whose subtype
  // then passes by its suffix. A bare "+json" fails the length test below.
  std::string_view essence = trim(content_type.substr(0, content_type.find(';')));
  auto slash = essence.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view type = essence.substr(0, slash);
  std::string_view subtype = essence.substr(slash + 1);
  return equals_ignoring_case(type, "application") &&
         (equals_ignoring_case(subtype, "json") || (subtype.size() > 5 && ends_with_ignoring_case(subtype, "+json")));
}

}  // namespace platform::http
