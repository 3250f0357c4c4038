// Decoding of the read API's query strings and path id into the query records,
// and the refusal answers: each table row is a raw query string and either the
// decoded record (printed key by key) or the exact refusal reason.
#include <gtest/gtest.h>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>

#include "tests/support/run.hpp"
#include "velmora_backend/api/best.hpp"
#include "velmora_backend/api/cars.hpp"
#include "velmora_backend/api/events.hpp"
#include "velmora_backend/api/http.hpp"
#include "velmora_backend/api/route.hpp"
#include "velmora_backend/api/season.hpp"
#include "velmora_backend/api/tracks.hpp"

namespace {

using namespace api;
using shared_types::Pagination;
using shared_types::SpeedCategory;

// ---------------------------------------------------------------------------
// A decoded record as "key=value" words in declaration order; "-" stands for
// an absent value.

template <class T>
std::string show_value(const T& value) {
  // The branches run from the named types to the general case. Whatever is left at the end is
  // taken for a list of numbers, so a `std::string` field would come out as character codes and
  // needs a branch of its own.
  if constexpr (std::is_same_v<T, SpeedCategory>) {
    return std::string(shared_types::json_text(value));
  } else if constexpr (std::is_integral_v<T>) {
    return std::to_string(value);
  } else if constexpr (std::is_same_v<T, Pagination>) {
    // Pagination writes its three keys itself, as in "page=0 limit=100 last=-", which is why
    // `show()` puts no field name before it.
    return "page=" + std::to_string(value.page) + " limit=" + std::to_string(value.limit) +
           " last=" + (value.last ? std::to_string(*value.last) : "-");
  } else if constexpr (requires { value.has_value(); }) {
    // Catches optionals by their `has_value()` and calls itself for the content, so an optional
    // list prints as "[3,5]" when present.
    return value ? show_value(*value) : "-";
  } else {
    std::string list = "[";
    // A size above 1 means that an element already stands after the bracket. An empty list gives
    // "[]" and stays distinct from the "-" of an absent one.
    for (const auto& element : value) list += (list.size() > 1 ? "," : "") + std::to_string(element);
    return list + "]";
  }
}

template <class Q>
std::string show(const Q& record) {
  std::string out;
  // Boost.Describe yields the public members with their names, so a record must be described there
  // to be shown, and a field newly described appears in the expected texts of its tables.
  // Inherited members are not asked for.
  boost::mp11::mp_for_each<boost::describe::describe_members<Q, boost::describe::mod_public>>([&](auto member) {
    if (!out.empty()) out += ' ';
    using Field = std::remove_cvref_t<decltype(record.*member.pointer)>;
    // The name is left out for Pagination at compile time; other fields get "name=" before their
    // value.
    if constexpr (!std::is_same_v<Field, Pagination>) out += std::string(member.name) + "=";
    out += show_value(record.*member.pointer);
  });
  return out;
}

template <class Q>
std::string outcome(const shared_types::Parsed<Q>& decoded) {
  // Success and refusal share one string, so a table row needs a single expected column and a
  // failure prints the reason actually given.
  return decoded ? show(*decoded) : "refused: " + decoded.error();
}

// Serves both decoding styles; which one applies is settled by the helper the table is passed to.
struct Case {
  std::string_view query;
  std::string expected;  // the record, or "refused: <reason>"
};

template <class Q>
void expect_ordinary(std::initializer_list<Case> cases) {
  // `Q` cannot be deduced from the rows and must be named by the caller. EXPECT_EQ lets the
  // remaining rows run after a mismatch, and the query in the message tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(outcome(query::decode<Q>(c.query)), c.expected) << "query: " << c.query;
}

template <class Q>
void expect_form(std::initializer_list<Case> cases) {
  // The same comparison through `decode_form`, whose rules for empty values and repeated keys
  // differ from those of `decode`.
  for (const Case& c : cases) EXPECT_EQ(outcome(query::decode_form<Q>(c.query)), c.expected) << "query: " << c.query;
}

// The common tail of the refusals for an unknown category. It is compared word for word, so the
// order counts too: `A+` stands before `A`, but `B` before `B+`.
const std::string kCategories = "expected one of `Unknown`, `S+`, `S`, `A+`, `A`, `B`, `B+`, `C`";

// ---------------------------------------------------------------------------
// Ordinary decoding

TEST(QueryDecoding, NumbersOfBothWidths) {
  // The limits are those of a signed 64-bit number: 9223372036854775807 is 2^63 - 1 and passes,
  // one more is refused. A single sign is accepted, but a plus must be written %2B to arrive as
  // one. A sign without digits counts as an invalid digit, while no text at all has its own
  // reason.
  expect_ordinary<events::SingleEventQuery>({
      {"id=17", "id=17"},
      {"id=%2B17", "id=17"},
      {"id=-17", "id=-17"},
      {"id=007", "id=7"},
      {"id=-0", "id=0"},
      {"id=9223372036854775807", "id=9223372036854775807"},
      {"id=-9223372036854775808", "id=-9223372036854775808"},
      {"id=9223372036854775808", "refused: id: number too large to fit in target type"},
      {"id=-9223372036854775809", "refused: id: number too small to fit in target type"},
      {"id=99999999999999999999999", "refused: id: number too large to fit in target type"},
      {"id=", "refused: id: cannot parse integer from empty string"},
      {"id", "refused: id: cannot parse integer from empty string"},
      // A plain plus sign arrives as a space.
      {"id=+17", "refused: id: invalid digit found in string"},
      {"id=%2B", "refused: id: invalid digit found in string"},
      {"id=-", "refused: id: invalid digit found in string"},
      {"id=%2B-1", "refused: id: invalid digit found in string"},
      {"id=--1", "refused: id: invalid digit found in string"},
      {"id=1.0", "refused: id: invalid digit found in string"},
      {"id=0x10", "refused: id: invalid digit found in string"},
      {"id=%201", "refused: id: invalid digit found in string"},
      {"id=1%20", "refused: id: invalid digit found in string"},
      {"id=%EF%BC%91", "refused: id: invalid digit found in string"},  // a full-width digit
  });
  // These are 16 bits wide, so 32767 passes and 32768 does not. In "99999x" the value 9999 still
  // fits and the fifth digit overflows it, which ends the reading before the x; in "1x99999" the x
  // comes first.
  expect_ordinary<tracks::TrackQuery>({
      {"track=32767", "track=32767"},
      {"track=-32768", "track=-32768"},
      {"track=32768", "refused: track: number too large to fit in target type"},
      {"track=40000", "refused: track: number too large to fit in target type"},
      {"track=-32769", "refused: track: number too small to fit in target type"},
      // Width is checked digit by digit: an invalid digit after an overflow is not reached.
      {"track=99999x", "refused: track: number too large to fit in target type"},
      {"track=1x99999", "refused: track: invalid digit found in string"},
  });
}

TEST(QueryDecoding, KeysPresenceAndOrder) {
  // A repeated key is refused before its second value is read: "track=1&track=x" is a duplicate,
  // while "track=x&track=1" already fails on the first value. Unknown keys may repeat freely.
  // Pairs are split before percent-decoding, so "track%3D1" is one unknown key named "track=1",
  // yet "tr%61ck" does match `track`.
  expect_ordinary<tracks::TrackQuery>({
      {"", "refused: missing field `track`"},
      {"track=1&track=2", "refused: duplicate field `track`"},
      {"track=1&track=x", "refused: duplicate field `track`"},
      {"track=x&track=1", "refused: track: invalid digit found in string"},
      {"Track=1", "refused: missing field `track`"},
      {"Track=1&track=2", "track=2"},
      {"x=1&x=2&x=&track=3&x", "track=3"},
      {"&&track=4&", "track=4"},
      {"track%3D1", "refused: missing field `track`"},
      {"tr%61ck=5", "track=5"},
  });
  // With several keys absent, the first in declaration order is named: event, then driver, then
  // lap. The printed record keeps that order too, whatever the order in the query.
  expect_ordinary<http::LapQuery>({
      {"", "refused: missing field `event`"},
      {"lap=1&driver=2", "refused: missing field `event`"},
      {"event=1&lap=1", "refused: missing field `driver`"},
      {"event=1&driver=1", "refused: missing field `lap`"},
      {"lap=3&driver=2&event=1", "event=1 driver=2 lap=3"},
      // A value that does not read is reported before any missing key.
      {"lap=x", "refused: lap: invalid digit found in string"},
  });
  // An optional key may be left out but not left empty: "event=" is read as a number and refused.
  // The required `driver` is missed even when optional keys are present.
  expect_ordinary<best::DriverBestQuery>({
      {"", "refused: missing field `driver`"},
      {"track=1&event=2", "refused: missing field `driver`"},
      {"driver=3&driver=5", "refused: duplicate field `driver`"},
      {"driver=3", "track=- event=- driver=3 category=- count=-"},
      {"count=-1&driver=3&event=9&track=2&category=A", "track=2 event=9 driver=3 category=A count=-1"},
      {"event=", "refused: event: cannot parse integer from empty string"},
  });
  expect_ordinary<best::EventBestQuery>({{"", "refused: missing field `event`"}});
  expect_ordinary<cars::CarQuery>({{"", "refused: missing field `id`"}, {"id=5", "id=5"}});
  // With its only key optional, this record decodes from an empty query. Compare "id=" here with
  // the form-style standings below, where it counts as absent.
  expect_ordinary<season::SeasonQuery>({
      {"", "id=-"},
      {"id=", "refused: id: cannot parse integer from empty string"},
      {"id=2", "id=2"},
  });
}

TEST(QueryDecoding, SpeedCategoriesByTheirExactText) {
  // The text must match in case and sign. An unescaped "S+" arrives as "S" with a trailing space
  // and is refused as such, so clients have to send "S%2B". A byte that is no UTF-8 appears in the
  // reason as the replacement character, EF BF BD.
  expect_ordinary<best::TrackBestQuery>({
      {"", "track=- category=- count=-"},
      {"category=Unknown", "track=- category=Unknown count=-"},
      {"category=S%2B", "track=- category=S+ count=-"},
      {"category=A%2B", "track=- category=A+ count=-"},
      {"category=B%2B", "track=- category=B+ count=-"},
      {"category=%53", "track=- category=S count=-"},
      {"category=C", "track=- category=C count=-"},
      {"category=S+", "refused: category: unknown variant `S `, " + kCategories},
      {"category=s", "refused: category: unknown variant `s`, " + kCategories},
      {"category=unknown", "refused: category: unknown variant `unknown`, " + kCategories},
      {"category=", "refused: category: unknown variant ``, " + kCategories},
      {"category=%FF", "refused: category: unknown variant `\xEF\xBF\xBD`, " + kCategories},
      {"count=-1", "track=- category=- count=-1"},
      {"count=32768", "refused: count: number too large to fit in target type"},
  });
}

TEST(QueryDecoding, PagingKeysAreDecodedAfterTheRecordsOwnKeys) {
  // Paging values are unsigned 64-bit: 18446744073709551615 is 2^64 - 1 and passes, and a minus
  // sign is refused even in "-0". Their number errors name no key, unlike those of the record's
  // own keys, but duplicates do. Absent keys give page 0 and limit 100, and a limit of 0 is kept
  // as sent.
  expect_ordinary<events::EventQuery>({
      {"", "season=- driver=- track=- page=0 limit=100 last=-"},
      {"season=1&driver=-2&track=3", "season=1 driver=-2 track=3 page=0 limit=100 last=-"},
      {"page=2&limit=5&last=7", "season=- driver=- track=- page=2 limit=5 last=7"},
      {"limit=0", "season=- driver=- track=- page=0 limit=0 last=-"},
      {"limit=%2B5", "season=- driver=- track=- page=0 limit=5 last=-"},
      {"page=18446744073709551615", "season=- driver=- track=- page=18446744073709551615 limit=100 last=-"},
      {"page=18446744073709551616", "refused: number too large to fit in target type"},
      {"limit=-1", "refused: invalid digit found in string"},
      {"limit=-0", "refused: invalid digit found in string"},
      {"limit=+5", "refused: invalid digit found in string"},
      {"limit=", "refused: cannot parse integer from empty string"},
      {"last=x", "refused: invalid digit found in string"},
      {"page=1&page=2", "refused: duplicate field `page`"},
      {"last=1&limit=2&last=3", "refused: duplicate field `last`"},
      {"page=x&page=1", "refused: invalid digit found in string"},
      // The record's own keys come first, wherever the paging keys stand.
      {"page=x&track=y", "refused: track: invalid digit found in string"},
      {"page=x&track=1&track=2", "refused: duplicate field `track`"},
      {"limit=1&limit=x&season=2", "refused: duplicate field `limit`"},
      {"pagination=1&Page=x&other=y", "season=- driver=- track=- page=0 limit=100 last=-"},
  });
  // The paging rules are the same for another record. The event 1767225600000 would not fit in 32
  // bits, and `lap`, a key of a different query, is ignored here.
  expect_ordinary<http::MultiLapsQuery>({
      {"", "event=- driver=- page=0 limit=100 last=-"},
      {"event=1767225600000&page=3&driver=2", "event=1767225600000 driver=2 page=3 limit=100 last=-"},
      {"lap=1", "event=- driver=- page=0 limit=100 last=-"},
  });
}

// ---------------------------------------------------------------------------
// Form-style decoding (season standings)

TEST(QueryDecoding, FormStyleGathersRepeatedKeys) {
  // Values are gathered per key before they are read. A single empty value counts as absent, but
  // two values for `id` are refused even if both are empty, and an empty one among several drivers
  // fails as a number. The index in "driver[1]" counts that key's own values from 0. In
  // "driver=1&id=y&driver=x" the driver key appeared first, so its second value is reported before
  // the bad id.
  expect_form<season::SeasonStandingQuery>({
      {"", "id=- driver=-"},
      {"id=&driver=", "id=- driver=-"},
      {"id", "id=- driver=-"},
      {"id=3", "id=3 driver=-"},
      {"id=%2B3", "id=3 driver=-"},
      {"driver=4", "id=- driver=[4]"},
      {"driver=3&driver=5", "id=- driver=[3,5]"},
      {"driver=1&id=2&driver=3&driver=1", "id=2 driver=[1,3,1]"},
      {"other=1&other=2&Id=x", "id=- driver=-"},
      {"id=1&id=2", "refused: id: unsupported value"},
      {"id=&id=", "refused: id: unsupported value"},
      {"id=x", "refused: id: invalid digit found in string"},
      {"id=40000", "refused: id: number too large to fit in target type"},
      {"driver=x", "refused: driver[0]: invalid digit found in string"},
      {"driver=3&driver=", "refused: driver[1]: cannot parse integer from empty string"},
      {"driver=&driver=3", "refused: driver[0]: cannot parse integer from empty string"},
      {"driver=1&driver=2&driver=-40000", "refused: driver[2]: number too small to fit in target type"},
      // Keys are taken in the order of their first appearance.
      {"driver=x&id=y", "refused: driver[0]: invalid digit found in string"},
      {"id=y&driver=x", "refused: id: invalid digit found in string"},
      {"driver=1&id=y&driver=x", "refused: driver[1]: invalid digit found in string"},
  });
}

// ---------------------------------------------------------------------------
// Path id

TEST(QueryDecoding, PathId) {
  // An empty `id` means refused; unlike the query decoder, this one gives no reason.
  struct PathCase {
    std::string_view segment;
    std::optional<std::int64_t> id;
  };
  // The plus in "+17" is taken as a sign: a path segment does not have its plus turned into a
  // space.
  const PathCase cases[] = {
      {"17", 17},
      {"+17", 17},
      {"-5", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"1 ", std::nullopt},
      {"+", std::nullopt},
  };
  for (const PathCase& c : cases) EXPECT_EQ(query::decode_path_id(c.segment), c.id) << c.segment;
}

// ---------------------------------------------------------------------------
// The answers of the handler adapters

struct Seen {
  // The handlers are plain functions and cannot capture, so they report through these statics.
  // `call()` resets them before each request, which holds only while requests run one after
  // another.
  static inline int calls = 0;
  static inline std::string record;
};

// The query is taken by value, so it lives in the coroutine's own frame. Recording it as text lets
// one `record` field serve the handlers of different queries.
Answer track_handler(const AppState&, tracks::TrackQuery query) {
  ++Seen::calls;
  Seen::record = show(query);
  co_return platform::http::text_response(platform::http::Status::ok, "handled");
}

// Behind the form-style adapter, so repeated drivers arrive as one list.
Answer standings_handler(const AppState&, season::SeasonStandingQuery query) {
  ++Seen::calls;
  Seen::record = show(query);
  co_return platform::http::text_response(platform::http::Status::ok, "handled");
}

// Gets the number already read from the path, and records it in decimal without a key.
Answer id_handler(const AppState&, std::int64_t id) {
  ++Seen::calls;
  Seen::record = std::to_string(id);
  co_return platform::http::text_response(platform::http::Status::ok, "handled");
}

// Leaves the record empty, so an empty record with one call is the expected outcome here.
Answer plain(const AppState&) {
  ++Seen::calls;
  co_return platform::http::text_response(platform::http::Status::ok, "handled");
}

// What the client received, together with what the handler saw. A status of 400 with `calls` at 0
// shows that the refusal was made without the handler.
struct Exchange {
  int status;
  std::string content_type;
  std::string body;
  int calls;
  std::string record;
};

// Sends one GET straight to an adapter, with no router between. The path parameters are therefore
// supplied by the test, and the path in `target` has to agree with them by hand.
Exchange call(const platform::http::Handler& handler, std::string target,
              std::map<std::string, std::string, std::less<>> path_params = {}) {
  Seen::calls = 0;
  Seen::record.clear();
  // The 11 is how Beast writes HTTP version 1.1. Request and context are locals here, so they
  // outlive the coroutine that `run()` carries to its end.
  platform::http::Request request{platform::http::Method::get, target, 11};
  platform::http::RequestContext context{request, std::move(path_params)};
  const platform::http::Response response = test_support::run(handler(context));
  return {static_cast<int>(response.result_int()), std::string(response[boost::beast::http::field::content_type]),
          response.body(), Seen::calls, Seen::record};
}

// Compares the five fields, as EXPECT_EQ needs; a field added to the struct has to be added to
// both ties as well.
bool operator==(const Exchange& a, const Exchange& b) {
  return std::tie(a.status, a.content_type, a.body, a.calls, a.record) ==
         std::tie(b.status, b.content_type, b.body, b.calls, b.record);
}

// GoogleTest finds this by its name and the argument's namespace; without it a mismatch would be
// printed as raw bytes.
void PrintTo(const Exchange& e, std::ostream* out) {
  *out << e.status << " [" << e.content_type << "] " << e.body << " calls=" << e.calls << " record=" << e.record;
}

// Expected of refusals as well as of handled requests.
constexpr std::string_view kText = "text/plain; charset=utf-8";

TEST(QueryRefusal, AnswersBeforeTheHandlerRuns) {
  const AppState state{};
  // The adapter alone decides the decoding style: this one refuses a repeated key, the form-style
  // one below gathers it.
  const auto track = query_handler(state, track_handler);
  const auto standings = form_query_handler(state, standings_handler);
  // The query is what follows the question mark. A target without one, as in the next check,
  // decodes like an empty query and misses its required field.
  EXPECT_EQ(call(track, "/api/v2/track?track=7"), (Exchange{200, std::string(kText), "handled", 1, "track=7"}));
  EXPECT_EQ(call(track, "/api/v2/track"),
            (Exchange{400, std::string(kText), "Failed to deserialize query string: missing field `track`", 0, ""}));
  EXPECT_EQ(call(track, "/api/v2/track?track=40000"),
            (Exchange{400, std::string(kText),
                      "Failed to deserialize query string: track: number too large to fit in target type", 0, ""}));
  EXPECT_EQ(call(standings, "/api/v2/season/standings?driver=3&driver=5"),
            (Exchange{200, std::string(kText), "handled", 1, "id=- driver=[3,5]"}));
  EXPECT_EQ(call(standings, "/api/v2/season/standings?id=1&id=2"),
            (Exchange{400, std::string(kText), "Failed to deserialize query string: id: unsupported value", 0, ""}));
}

TEST(QueryRefusal, PathIdRefusalNamesTheSegment) {
  // The id is looked up under the name "id" in the path parameters, so the tests pass it there as
  // well as in the target.
  const auto standings = path_id_handler(AppState{}, id_handler);
  EXPECT_EQ(call(standings, "/api/v3/event/17/standings", {{"id", "17"}}),
            (Exchange{200, std::string(kText), "handled", 1, "17"}));
  // The answer shows the segment but not why it failed to read.
  EXPECT_EQ(call(standings, "/api/v3/event/abc/standings", {{"id", "abc"}}),
            (Exchange{400, std::string(kText), "Invalid URL: Cannot parse `abc` to a `i64`", 0, ""}));
  // Percent-decoded bytes that are no UTF-8 are shown repaired.
  EXPECT_EQ(call(standings, "/api/v3/event/%FF/standings", {{"id", "\xFF"}}),
            (Exchange{400, std::string(kText), "Invalid URL: Cannot parse `\xEF\xBF\xBD` to a `i64`", 0, ""}));
}

TEST(QueryRefusal, EndpointsWithoutParametersIgnoreAnyQuery) {
  const auto tracks = plain_handler(AppState{}, plain);
  // The list runs from no query at all to malformed escapes and to a page that a paging endpoint
  // would refuse. Each must still reach the handler exactly once.
  for (std::string_view query : {"", "?", "?track=x&track=y", "?%FF=%zz&&==", "?page=-1"}) {
    EXPECT_EQ(call(tracks, "/api/v2/tracks" + std::string(query)),
              (Exchange{200, std::string(kText), "handled", 1, ""}))
        << query;
  }
}

}  // namespace
