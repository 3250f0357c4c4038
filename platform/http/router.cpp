/*
 * Keeps routes as patterns cut into segments and finds the one that answers a request. Adding and
 * merging refuse a second route with the same method and shape, so a lookup by both has at most
 * one result. Matching works in two steps: the most specific pattern that fits the path is chosen
 * whatever its method, then the route for the method is sought among those of that same shape.
 * Matching only reads the routes, which are immutable once stored.
 */
#include <algorithm>
#include <stdexcept>

#include "platform/http/http.hpp"

namespace platform::http {

namespace {

// "/a/{id}/" -> {"a", "{id}", ""}: the segments between slashes, empty ones kept,
// so that a trailing slash makes another path.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  // Only one leading slash is dropped, so "/" becomes one empty segment and "//a" becomes an empty
  // segment followed by "a".
  if (path.starts_with('/')) path.remove_prefix(1);
  for (;;) {
    auto slash = path.find('/');
    segments.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return segments;
    path.remove_prefix(slash + 1);
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Path parameters arrive percent-decoded; a malformed escape is kept as written.
std::string percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two more characters must follow the '%'; a shorter tail such as "%4" is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        decoded.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    decoded.push_back(text[i]);
  }
  return decoded;
}

}  // namespace

struct Router::Route {
  struct Segment {
    std::string text;  // the literal, or the parameter's name
    bool parameter = false;
    bool operator==(const Segment& other) const {
      // Parameter names don't count: "/a/{id}" and "/a/{name}" are equal in shape, while a literal
      // never equals a parameter.
      return parameter == other.parameter && (parameter || text == other.text);
    }
  };

  Method method;
  std::vector<Segment> segments;
  Handler handler;
  BodyPolicy body;

  bool same_shape(const Route& other) const { return segments == other.segments; }

  bool matches(const std::vector<std::string_view>& path) const {
    if (path.size() != segments.size()) return false;
    for (std::size_t i = 0; i < path.size(); ++i) {
      // Literals are compared with the path as it was sent, before any percent-decoding, and with
      // case significant.
      if (segments[i].parameter ? path[i].empty() : path[i] != segments[i].text) return false;
    }
    return true;
  }

  // Literal segments beat parameters, compared from the left: "/a/new" wins
  // over "/a/{id}" for the path "/a/new".
  bool more_specific_than(const Route& other) const {
    // Both routes must have equally many segments, which holds in match because both have matched
    // the same path. Equal shapes give false, so neither beats the other.
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (segments[i].parameter != other.segments[i].parameter) return !segments[i].parameter;
    }
    return false;
  }
};

void Router::add(Method method, std::string pattern, Handler handler, BodyPolicy body) {
  if (!pattern.starts_with('/')) throw std::invalid_argument("route pattern must start with '/': " + pattern);
  Route route{method, {}, std::move(handler), body};
  for (std::string_view segment : split_path(pattern)) {
    // "{}" is too short to name a parameter and stays a literal segment.
    bool parameter = segment.size() > 2 && segment.starts_with('{') && segment.ends_with('}');
    route.segments.push_back({std::string(parameter ? segment.substr(1, segment.size() - 2) : segment), parameter});
  }
  for (const auto& existing : routes_) {
    if (existing->method == method && existing->same_shape(route)) {
      throw std::invalid_argument("route registered twice: " + pattern);
    }
  }
  routes_.push_back(std::make_shared<const Route>(std::move(route)));
}

void Router::merge(Router other) {
  // Each route is checked against those already here before its pointer is moved over. The Route
  // objects themselves are not copied.
  for (auto& route : other.routes_) {
    for (const auto& existing : routes_) {
      if (existing->method == route->method && existing->same_shape(*route)) {
        throw std::invalid_argument("merged routers share a route");
      }
    }
    routes_.push_back(std::move(route));
  }
}

Router::Match Router::match(Method method, std::string_view path) const {
  auto segments = split_path(path);
  const Route* best = nullptr;
  for (const auto& route : routes_) {
    // Replaced only by a strictly more specific route, so among equal shapes the first registered
    // stays. That is enough, as route_for then searches the whole shape.
    if (route->matches(segments) && (best == nullptr || route->more_specific_than(*best))) best = route.get();
  }
  Match match;
  if (best == nullptr) return match;
  match.path_known = true;
  // With GET "/a/new" and POST "/a/{id}", a POST to "/a/new" settles on the literal path and finds
  // no POST there, so it is reported as a known path allowing "GET, HEAD".
  const Route* route = route_for(method, *best);
  // HEAD asks for what GET would answer, without the body (which the server leaves out).
  if (route == nullptr && method == Method::head) route = route_for(Method::get, *best);
  if (route == nullptr) {
    match.allowed = methods_of(*best);
    return match;
  }
  // These pointers lead into the stored route, so the match must not be used after the routes are
  // gone.
  match.handler = &route->handler;
  match.body = &route->body;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    // Names come from the route that answers, not from the best match, since routes of one shape
    // may name their parameters differently. If a name occurs twice in a pattern, emplace keeps
    // the leftmost value.
    if (route->segments[i].parameter) match.path_params.emplace(route->segments[i].text, percent_decode(segments[i]));
  }
  return match;
}

const Router::Route* Router::route_for(Method method, const Route& path) const {
  auto found = std::ranges::find_if(
      routes_, [&](const auto& route) { return route->method == method && route->same_shape(path); });
  return found == routes_.end() ? nullptr : found->get();
}

// The methods routed for the path, with HEAD wherever GET is, in Beast's order
// of methods (DELETE, GET, HEAD, POST, PUT, ...) whatever the order of the routes.
std::string Router::methods_of(const Route& path) const {
  std::vector<Method> methods;
  for (const auto& route : routes_) {
    if (route->same_shape(path)) methods.push_back(route->method);
  }
  // A HEAD route of its own makes HEAD appear twice here. Sorting brings the two together, as
  // std::ranges::unique drops only adjacent repeats.
  if (std::ranges::find(methods, Method::get) != methods.end()) methods.push_back(Method::head);
  std::ranges::sort(methods);
  auto repeated = std::ranges::unique(methods);
  methods.erase(repeated.begin(), repeated.end());
  std::string allowed;
  for (Method method : methods) {
    if (!allowed.empty()) allowed += ", ";
    allowed += beast::http::to_string(method);
  }
  return allowed;
}

}  // namespace platform::http
