// Bodies that do not fit: status and exact reason, with the place.
#include <string>
#include <string_view>
#include <vector>

#include "tests/data_interface_body/body_test_support.hpp"

namespace {

using namespace body_test;

// One body with the refusal it must get. The reason is written without the introductory sentence,
// which expected_text adds according to the status.
struct Case {
  std::string body;
  int status;          // 0: the body is accepted
  std::string reason;  // "{end}" stands for the end of a one-line body
};

// Builds the exact text the decoder should give: first the place is filled in, then the sentence
// for malformed text (400) or for text that does not fit (any other refusal) goes in front.
std::string expected_text(const Case& c) {
  std::string reason = c.reason;
  if (const auto end = reason.find("{end}"); end != std::string::npos) {
    // Columns count from 1, so the closing brace of a one-line body stands at the column equal to
    // the body's length: {"time":1} has 10 bytes and gives column 10. The 5 is the length of the
    // marker; a body with line breaks or trailing text needs its place spelled out.
    reason.replace(end, 5, "at line 1 column " + std::to_string(c.body.size()));
  }
  // The refusal helper reports status 0 with the bare word "accepted", so no sentence may be added
  // to it.
  if (c.status == 0) return reason;  // accepted
  return c.status == 400 ? malformed(reason) : unfit(reason);
}

// Status and text are checked separately and print the body, so one wrong case does not hide the
// others and can be told from its neighbours.
void expect_refusals(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    const BodyRefusal refused = refusal(c.body);
    EXPECT_EQ(refused.status, c.status) << c.body;
    EXPECT_EQ(refused.text, expected_text(c)) << c.body;
  }
}

// Replaces the first occurrence. A piece that is not found is reported as a failure, as the case
// would otherwise test the unchanged body.
std::string replaced(std::string text, std::string_view what, std::string_view with) {
  const auto at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

// A body that fits, from which each case is made by one change, so the refusal can be traced to
// that change. It has no line breaks, which {end} depends on.
const std::string kLapUpdate =
    R"({"time":1,"event_type":"ui.lap_update","event_data":{"controller_id":"3","lap":12,"laptime":"00:07.512",)"
    R"("laptime_raw":7512,"sector_1_raw":2500,"sector_2_raw":null,"sector_3_raw":2612,)"
    R"("driver_data":{"id":7,"name":"Max","name_short":null,"start_no":7,"start_no_color_background":"#f00",)"
    R"("start_no_color_text":"#fff","start_no_color_border":"#000","start_no_text_style":"normal"},)"
    R"("car_data":{"id":3,"name":"GT3","scale":"1:32","speed":12,"brakes":null,"fuel":100}}})";
// The changed body may be longer or shorter than the original; that does no harm, as {end} is
// worked out from the changed one.
std::string lap_with(std::string_view what, std::string_view with) { return replaced(kLapUpdate, what, with); }

// The valid event.start that the cases below alter in the same way; it writes out the optional
// members too, so that each can be replaced.
const std::string kEventStart =
    R"({"time":1,"event_type":"event.start","event_data":{"type":"race","duration":null,"laps":"10",)"
    R"("track":{"id":1,"name":"Main","name_short":"M","length":"12.5","track_svg":null},"event_id":1700000000000}})";
std::string start_with(std::string_view what, std::string_view with) { return replaced(kEventStart, what, with); }

// Names the tags in the decoder's order and spelling. A tag that is added, moved or renamed
// changes this text and with it each refusal of an unknown tag.
const std::string kAllTags =
    "expected one of `ui.lap_update`, `event.start`, `event.end`, `util.set_active_track`, `event.change_status`, "
    "`ui.remove_car_from_session`, `events.weather_change`, `events.weather_update`, `race.vcs_deployed`, "
    "`race.vcs_retracted`, `race.penalty_update`, `race.damage_update`, `util.fuel_update`, `events.tire_change`, "
    "`events.pit.enter`, `events.pit.leave`, `ui.reset`, `cu.send_esc_command`, `cu.send_start_command`, "
    "`ui.sector_for_car`";

// Covers text that breaks JSON's syntax outside the value of a body key, so the reason has no key
// in front. Lines count from 1, and the column is the number of bytes read on the line, which is 0
// for an empty body.
TEST(DataInterfaceBody, MalformedTextIsRefusedWith400) {
  // In the third case the body object ends at column 34 and a blank follows, so the stray x is at
  // 36. White space after the object is allowed, as the accepted case shows.
  expect_refusals({
      {"", 400, "EOF while parsing a value at line 1 column 0"},
      {" \n\t", 400, "EOF while parsing a value at line 2 column 1"},
      {R"({"time":1,"event_type":"ui.reset"} x)", 400, "trailing characters at line 1 column 36"},
      {"{\"time\":1,\"event_type\":\"ui.reset\"}\n\n  {}", 400, "trailing characters at line 3 column 3"},
      {R"({"time":1,"event_type":"ui.reset"})"
       "\r\n \t",
       0, "accepted"},
      {R"({"time":1)", 400, "EOF while parsing an object at line 1 column 9"},
      {R"({"time":1,)", 400, "EOF while parsing a value at line 1 column 10"},
      {R"({"time)", 400, "EOF while parsing a string at line 1 column 6"},
      {R"({"time":1,})", 400, "trailing comma at line 1 column 11"},
      {R"({"time":1 "event_type":"ui.reset"})", 400, "expected `,` or `}` at line 1 column 11"},
      {R"({1:2})", 400, "key must be a string at line 1 column 2"},
      {R"({"ti\me":1})", 400, "invalid escape at line 1 column 6"},
  });
}

// Once a body key has been read, a syntax error up to the end of its value gets the key in front.
// It is the outermost key that counts: an error inside x.y is reported under x.
TEST(DataInterfaceBody, MalformedValueOfABodyKeyNamesTheKey) {
  expect_refusals({
      {R"({"time":)", 400, "time: EOF while parsing a value at line 1 column 8"},
      {R"({"time" 1})", 400, "time: expected `:` at line 1 column 9"},
      {R"({"time")", 400, "time: EOF while parsing an object at line 1 column 7"},
      {R"({"time":tru})", 400, "time: expected ident at line 1 column 12"},
      {R"({"time":"abc)", 400, "time: EOF while parsing a string at line 1 column 12"},
      {R"({"time":01})", 400, "time: invalid number at line 1 column 10"},
      {R"({"time":1,"a":[1 2]})", 400, "a: expected `,` or `]` at line 1 column 18"},
      {R"({"time":1,"a":[1,]})", 400, "a: trailing comma at line 1 column 18"},
      {R"({"time":1,"a":"\q"})", 400, "a: invalid escape at line 1 column 17"},
      {"{\"time\":1,\"a\":\"x\x01\"}", 400,
       "a: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 17"},
      {"{\"time\":1,\n\"a\":\"x\ny\"}", 400,
       "a: control character (\\u0000-\\u001F) found while parsing a string at line 3 column 0"},
      {R"({"time":1,"a":"\uDC00"})", 400, "a: lone leading surrogate in hex escape at line 1 column 21"},
      {R"({"time":1,"a":"\uD800x"})", 400, "a: unexpected end of hex escape at line 1 column 22"},
      {"{\"time\":1,\"a\":\"\xFF\"}", 400, "a: invalid unicode code point at line 1 column 17"},
      {R"({"time":1,"a":01})", 400, "a: invalid number at line 1 column 16"},
      {R"({"time":1,"a":1.})", 400, "a: invalid number at line 1 column 17"},
      {R"({"time":1,"a":-})", 400, "a: invalid number at line 1 column 16"},
      {R"({"time":1,"a":1e400})", 400, "a: number out of range at line 1 column 19"},
      {R"({"time":1,"ev\u0065nt_data":{"lap":}})", 400, "event_data: expected value at line 1 column 36"},
      {R"({"time":1,"event_type":"ui.reset","x":{"y":[nul]}})", 400, "x: expected ident at line 1 column 48"},
  });
}

// The body object is itself one level, so 126 arrays inside it make 127 and are accepted, and one
// more array makes 128 and is refused. A change of the limit must keep counting the outer object.
TEST(DataInterfaceBody, NestingOf128LevelsCountsTheBodyObject) {
  const std::string open = R"({"time":1,"event_type":"ui.reset","a":)";
  // The brackets are closed here, so the accepted body is complete JSON and the depth is the one
  // thing under test.
  EXPECT_EQ(refusal(open + std::string(126, '[') + std::string(126, ']') + "}").status, 0);
  // Left unclosed on purpose: the limit must be met at the last bracket, before the end of the
  // text is noticed, so the column equals the length.
  const std::string deep = open + std::string(127, '[');
  expect_refusals({{deep, 400, "a: recursion limit exceeded at line 1 column " + std::to_string(deep.size())}});
}

// Text that is well formed but no object gets 422, whereas a syntax error in it is still 400.
TEST(DataInterfaceBody, BodyThatIsNotAnObject) {
  // A plain value is placed after its last byte, so null gives column 4, while an array is placed
  // before its opening bracket, so [1,2] gives column 0. The same holds for values of time in the
  // next test.
  expect_refusals({
      {"[1,2]", 422, "invalid type: sequence, expected struct Wrapper at line 1 column 0"},
      {"null", 422, "invalid type: null, expected struct Wrapper at line 1 column 4"},
      {R"(  "x")", 422, "invalid type: string \"x\", expected struct Wrapper at line 1 column 5"},
      {"true", 422, "invalid type: boolean `true`, expected struct Wrapper at line 1 column 4"},
      {"5 x", 400, "trailing characters at line 1 column 3"},
      {"[1,", 400, "EOF while parsing a value at line 1 column 3"},
      {"-1.5", 422, "invalid type: floating point `-1.5`, expected struct Wrapper at line 1 column 4"},
      {"nul", 400, "EOF while parsing a value at line 1 column 3"},
  });
}

// Unlike the event's members, time is judged while the object is being read, so its refusals carry
// the place of the value and the key in front. A missing time can only be known at the closing
// brace, and it is reported ahead of an unknown tag.
TEST(DataInterfaceBody, TimeIsASigned64BitIntegerGivenOnce) {
  // The second time is refused as soon as its key has been read: 10 bytes up to the comma and 6
  // for the key give column 16. A number's spelling decides its kind, so 1e3 counts as floating
  // point although it is whole, and so does -0. 9223372036854775808 still fits an unsigned 64-bit
  // integer and is called an integer out of range, while 18446744073709551616 does not and is
  // called floating point.
  expect_refusals({
      {R"({"event_type":"ui.reset"})", 422, "missing field `time` {end}"},
      {R"({"event_type":"nope","event_data":{}})", 422, "missing field `time` {end}"},
      {"{\"event_type\":\"ui.reset\"\n}  ", 422, "missing field `time` at line 2 column 1"},
      {R"({"time":1,"time":2})", 422, "duplicate field `time` at line 1 column 16"},
      {R"({"time":1,"time"  :2})", 422, "duplicate field `time` at line 1 column 18"},
      {R"({"time":"1"})", 422, "time: invalid type: string \"1\", expected i64 at line 1 column 11"},
      {R"({"time":"a\"b\n"})", 422, "time: invalid type: string \"a\\\"b\\n\", expected i64 at line 1 column 16"},
      {R"({"time":1.0})", 422, "time: invalid type: floating point `1.0`, expected i64 at line 1 column 11"},
      {R"({"time":1e3})", 422, "time: invalid type: floating point `1000.0`, expected i64 at line 1 column 11"},
      {R"({"time":-0})", 422, "time: invalid type: floating point `-0.0`, expected i64 at line 1 column 10"},
      {R"({"time":9223372036854775808})", 422,
       "time: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
      {R"({"time":-9223372036854775809})", 422,
       "time: invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 28"},
      {R"({"time":18446744073709551616})", 422,
       "time: invalid type: floating point `1.8446744073709552e19`, expected i64 at line 1 column 28"},
      {R"({"time":null})", 422, "time: invalid type: null, expected i64 at line 1 column 12"},
      {R"({"time":false})", 422, "time: invalid type: boolean `false`, expected i64 at line 1 column 13"},
      {R"({"time":[1]})", 422, "time: invalid type: sequence, expected i64 at line 1 column 8"},
      {R"({"time": {}})", 422, "time: invalid type: map, expected i64 at line 1 column 9"},
  });
}

// Malformed text anywhere is refused as malformed, also behind a value that
// does not fit; the reason is the one the reading of the whole text meets first.
TEST(DataInterfaceBody, MalformedTextWinsOverAMisfitBeforeIt) {
  // A misfit is therefore held back until the rest has been read. In the second case time has the
  // wrong type, yet the text breaks off after column 12 and that is what is reported. In the
  // eighth the 17 bytes before the brackets and the 127 brackets give column 144. An array as the
  // body has no key, so its syntax error stands without one.
  expect_refusals({
      {R"([{"time":1},])", 400, "trailing comma at line 1 column 13"},
      {R"({"time":"x",)", 400, "EOF while parsing a value at line 1 column 12"},
      {R"({"time":1,"time":2,})", 400, "trailing comma at line 1 column 20"},
      {R"({"time":1,"event_type":"nope"} x)", 400, "trailing characters at line 1 column 32"},
      {R"({"time":1,"event_type":"ui.reset","event_data":{}}})", 400, "trailing characters at line 1 column 51"},
      {R"({"event_type":"ui.reset","a":[1,]})", 400, "a: trailing comma at line 1 column 33"},
      {R"({"time":1,"event_type":"ui.lap_update","event_data":{"lap":"x"},"z":{"y":tru}})", 400,
       "z: expected ident at line 1 column 77"},
      {R"({"time":null,"a":)" + std::string(127, '['), 400, "a: recursion limit exceeded at line 1 column 144"},
      // Well-formed throughout: the misfit stands.
      {R"({"time":"x","a":[1,{"b":null}]})", 422, "time: invalid type: string \"x\", expected i64 at line 1 column 11"},
  });
}

// The event is put together from two keys that may come in either order, and is judged after the
// whole object has been read. Its refusals thus carry neither a key nor the place of the value,
// just the end of the body object.
TEST(DataInterfaceBody, EventKeysTagAndData) {
  // A repeated event_type or event_data is placed at the end too, unlike a repeated time. An
  // unknown tag is shown as it was decoded, so the a\nb case contains a real line break, whereas a
  // text of the wrong type is shown with its escapes. A map as the tag must have exactly one key,
  // and that is checked before the key's name: two keys are refused for their number although one
  // of them is unknown.
  expect_refusals({
      {R"({"time":1})", 422, "missing field `event_type` {end}"},
      {R"({"time":1,"event_data":null})", 422, "missing field `event_type` {end}"},
      {R"({"time":1,"event_type":"ui.lap_update"})", 422, "missing field `event_data` {end}"},
      {R"({"time":1,"event_type":"event.end"})", 422, "missing field `event_data` {end}"},
      {R"({"time":1,"event_type":"ui.reset","event_type":"ui.reset"})", 422, "duplicate field `event_type` {end}"},
      {R"({"time":1,"event_data":null,"event_data":null,"event_type":"ui.reset"})", 422,
       "duplicate field `event_data` {end}"},
      {R"({"time":1,"event_type":"ui.reset","event_data":null,"event_data":null})", 422,
       "duplicate field `event_data` {end}"},
      {R"({"time":1,"event_data":null,"event_type":"ui.reset","event_type":"ui.reset"})", 422,
       "duplicate field `event_type` {end}"},
      // The tag is judged before the key after it.
      {R"({"time":1,"event_type":"nope","event_type":"ui.reset"})", 422,
       "unknown variant `nope`, " + kAllTags + " {end}"},
      {R"({"time":1,"event_type":"UI.RESET"})", 422, "unknown variant `UI.RESET`, " + kAllTags + " {end}"},
      {R"({"time":1,"event_type":"ui.reset "})", 422, "unknown variant `ui.reset `, " + kAllTags + " {end}"},
      {R"({"time":1,"event_type":"a\nb"})", 422, "unknown variant `a\nb`, " + kAllTags + " {end}"},
      {R"({"time":1,"event_type":5})", 422, "invalid type: integer `5`, expected string or map {end}"},
      {R"({"time":1,"event_type":null})", 422, "invalid type: null, expected string or map {end}"},
      {R"({"time":1,"event_type":["ui.reset"]})", 422, "invalid type: sequence, expected string or map {end}"},
      {R"({"time":1,"event_type":{}})", 422, "invalid value: map, expected map with a single key {end}"},
      {R"({"time":1,"event_type":{"nope":null,"ui.reset":null}})", 422,
       "invalid value: map, expected map with a single key {end}"},
      {R"({"time":1,"event_type":{"nope":null}})", 422, "unknown variant `nope`, " + kAllTags + " {end}"},
      {R"({"time":1,"event_type":{"ui.reset":5}})", 422, "invalid type: integer `5`, expected unit {end}"},
      {R"({"time":1,"event_type":{"ui.reset":{"a":1}}})", 422, "invalid type: map, expected unit {end}"},
      // Data sent with a tag that carries none.
      {R"({"time":1,"event_type":"ui.reset","event_data":{}})", 422,
       "invalid type: map, expected unit variant EventType::UiReset {end}"},
      {R"({"event_data":[],"time":1,"event_type":"race.vcs_deployed"})", 422,
       "invalid type: sequence, expected unit variant EventType::RaceVscDeployed {end}"},
      {R"({"time":1,"event_type":"ui.sector_for_car","event_data":"x"})", 422,
       "invalid type: string \"x\", expected unit variant EventType::UiSectorForCar {end}"},
      {R"({"time":1,"event_type":"events.pit.enter","event_data":0})", 422,
       "invalid type: integer `0`, expected unit variant EventType::EventsPitEnter {end}"},
      // Problems of the event are placed at the end of the body object.
      {"{\"time\":1,\n\"event_type\":\"x\"}\n\n", 422, "unknown variant `x`, " + kAllTags + " at line 2 column 17"},
      // The event is looked at only once the body object is read: a later
      // syntax error wins, and so do trailing characters.
      {R"({"time":1,"event_type":"x","a":tru})", 400, "a: expected ident at line 1 column 35"},
      {R"({"time":1,"event_type":"x"} x)", 400, "trailing characters at line 1 column 29"},
  });
}

// The keys are free but each value must be a text. There are no fixed members and so no positions,
// which is why an array is refused here while the other events with data accept one.
TEST(DataInterfaceBody, RaceResultIsAnObjectOfTexts) {
  expect_refusals({
      {R"({"time":1,"event_type":"event.end","event_data":{"a":"1","b":2}})", 422,
       "invalid type: integer `2`, expected a string {end}"},
      {R"({"time":1,"event_type":"event.end","event_data":null})", 422,
       "invalid type: null, expected struct RaceResult {end}"},
      {R"({"time":1,"event_type":"event.end","event_data":["a"]})", 422,
       "invalid type: sequence, expected struct RaceResult {end}"},
  });
}

// Checks the ranges, types and presence of members, also inside driver and car. The reasons do not
// say which member was wrong, so two members of the same type give the same text.
TEST(DataInterfaceBody, LapUpdateMembers) {
  // A whole number outside the range is an invalid value, while 1.0 is an invalid type even though
  // it is whole. Sector_2_raw with a capital is an unknown member and is skipped, and the real one
  // is optional, so that body is accepted. With two members missing, the one declared first is
  // named. The null for driver_data moves the old object under an unknown key, which keeps the
  // text well formed.
  expect_refusals({
      {lap_with(R"("lap":12)", R"("lap":32768)"), 422, "invalid value: integer `32768`, expected i16 {end}"},
      {lap_with(R"("lap":12)", R"("lap":-32769)"), 422, "invalid value: integer `-32769`, expected i16 {end}"},
      {lap_with(R"("lap":12)", R"("lap":1.0)"), 422, "invalid type: floating point `1.0`, expected i16 {end}"},
      {lap_with(R"("lap":12)", R"("lap":"12")"), 422, "invalid type: string \"12\", expected i16 {end}"},
      {lap_with(R"("lap":12)", R"("lap":null)"), 422, "invalid type: null, expected i16 {end}"},
      {lap_with(R"("lap":12)", R"("lap":12,"lap":13)"), 422, "duplicate field `lap` {end}"},
      {lap_with(R"("lap":12,)", ""), 422, "missing field `lap` {end}"},
      {lap_with(R"("controller_id":"3","lap":12,)", ""), 422, "missing field `controller_id` {end}"},
      {lap_with(R"("controller_id":"3")", R"("controller_id":3)"), 422,
       "invalid type: integer `3`, expected a string {end}"},
      {lap_with(R"("laptime_raw":7512)", R"("laptime_raw":2147483648)"), 422,
       "invalid value: integer `2147483648`, expected i32 {end}"},
      {lap_with(R"("sector_2_raw":null)", R"("sector_2_raw":-2147483649)"), 422,
       "invalid value: integer `-2147483649`, expected i32 {end}"},
      {lap_with(R"("sector_2_raw":null)", R"("sector_2_raw":true)"), 422,
       "invalid type: boolean `true`, expected i32 {end}"},
      {lap_with(R"("sector_2_raw":null)", R"("Sector_2_raw":true)"), 0, "accepted"},
      {lap_with(R"("driver_data":{)", R"("driver_data":null,"x":{)"), 422,
       "invalid type: null, expected struct DriverInfo {end}"},
      {lap_with(R"("start_no":7)", R"("start_no":99999)"), 422, "invalid value: integer `99999`, expected i16 {end}"},
      {lap_with(R"("start_no_text_style":"normal")", R"("start_no_text_style":"bold")"), 422,
       "unknown variant `bold`, expected `normal` {end}"},
      {lap_with(R"("start_no_text_style":"normal")", R"("start_no_text_style":1)"), 422,
       "invalid type: integer `1`, expected string or map {end}"},
      {lap_with(R"("scale":"1:32")", R"("scale":"1:24")"), 422, "unknown variant `1:24`, expected `1:32` {end}"},
      {lap_with(R"("scale":"1:32")", R"("scale":{"1:32":null,"x":null})"), 422,
       "invalid value: map, expected map with a single key {end}"},
      {lap_with(R"("id":3,"name":"GT3",)", R"("id":3,)"), 422, "missing field `name` {end}"},
      {lap_with(R"("car_data":{"id":3,"name":"GT3","scale":"1:32","speed":12,"brakes":null,"fuel":100})",
                R"("car_data":"GT3")"),
       422, "invalid type: string \"GT3\", expected struct CarInfo {end}"},
  });
}

// The duration is a 16-bit integer, but laps and the track's length are sent as text, so plain
// numbers are refused for both.
TEST(DataInterfaceBody, EventStartMembers) {
  // Nothing is trimmed from a length: a leading blank or a decimal comma makes the literal
  // invalid, and an empty text has a reason of its own. 1.7e12 equals a whole number, yet it is
  // read as floating point and shown as 1700000000000.0, so an event_id must be written without an
  // exponent.
  expect_refusals({
      {start_with(R"("type":"race")", R"("type":"RACE")"), 422,
       "unknown variant `RACE`, expected one of `race`, `qualifying`, `practice` {end}"},
      {start_with(R"("type":"race")", R"("type":null)"), 422, "invalid type: null, expected string or map {end}"},
      {start_with(R"("laps":"10")", R"("laps":10)"), 422, "invalid type: integer `10`, expected a string {end}"},
      {start_with(R"("length":"12.5")", R"("length":12.5)"), 422,
       "invalid type: floating point `12.5`, expected a string {end}"},
      {start_with(R"("length":"12.5")", R"("length":"")"), 422, "cannot parse float from empty string {end}"},
      {start_with(R"("length":"12.5")", R"("length":" 12.5")"), 422, "invalid float literal {end}"},
      {start_with(R"("length":"12.5")", R"("length":"12,5")"), 422, "invalid float literal {end}"},
      {start_with(R"(,"event_id":1700000000000)", ""), 422, "missing field `event_id` {end}"},
      {start_with(R"("track":{"id":1,"name":"Main","name_short":"M","length":"12.5","track_svg":null},)", ""), 422,
       "missing field `track` {end}"},
      {start_with(R"("duration":null)", R"("duration":40000)"), 422,
       "invalid value: integer `40000`, expected i16 {end}"},
      {start_with(R"("event_id":1700000000000)", R"("event_id":1.7e12)"), 422,
       "invalid type: floating point `1700000000000.0`, expected i64 {end}"},
  });
}

// Being optional does not loosen the other rules: names are case-sensitive, the id must be a
// number and not a text, and a second "new" is a duplicate even when it is null.
TEST(DataInterfaceBody, StatusChangeMembers) {
  expect_refusals({
      {R"({"time":1,"event_type":"event.change_status","event_data":{"old":"Running"}})", 422,
       "unknown variant `Running`, expected one of `ended`, `prepare_for_start`, `starting`, `running`, "
       "`suspended`, `restarting` {end}"},
      {R"({"time":1,"event_type":"event.change_status","event_data":{"new":"running","new":null}})", 422,
       "duplicate field `new` {end}"},
      {R"({"time":1,"event_type":"event.change_status","event_data":{"event_id":"5"}})", 422,
       "invalid type: string \"5\", expected i64 {end}"},
  });
}

// By position, a member that may be missing from an object must still have its place: a status
// change of one element is refused, although {} is accepted. The exception is the end of a track,
// where length and track_svg can be left off.
TEST(DataInterfaceBody, ArrayFormsNeedTheirElementCount) {
  // Too few elements name the struct and the count it needs, while too many name the count alone
  // and the full length found, 10 for the driver with two extra. The event of four elements fails
  // for its missing event_id, not for its track of three. In the last case the unknown status is
  // reported although the array is also one element too long.
  expect_refusals({
      {lap_with(
           R"("driver_data":{"id":7,"name":"Max","name_short":null,"start_no":7,"start_no_color_background":"#f00",)"
           R"("start_no_color_text":"#fff","start_no_color_border":"#000","start_no_text_style":"normal"})",
           R"("driver_data":[7,"Max",null,7,"#f00","#fff","#000"])"),
       422, "invalid length 7, expected struct DriverInfo with 8 elements {end}"},
      {lap_with(
           R"("driver_data":{"id":7,"name":"Max","name_short":null,"start_no":7,"start_no_color_background":"#f00",)"
           R"("start_no_color_text":"#fff","start_no_color_border":"#000","start_no_text_style":"normal"})",
           R"("driver_data":[7,"Max",null,7,"#f00","#fff","#000",null,1,2])"),
       422, "invalid length 10, expected 8 elements in sequence {end}"},
      {R"({"time":1,"event_type":"ui.lap_update","event_data":[]})", 422,
       "invalid length 0, expected struct LapUpdate with 9 elements {end}"},
      {R"({"time":1,"event_type":"util.set_active_track","event_data":[1,"Main"]})", 422,
       "invalid length 2, expected struct TrackInfo with 5 elements {end}"},
      {R"({"time":1,"event_type":"util.set_active_track","event_data":[1,"Main",null,null,null,null]})", 422,
       "invalid length 6, expected 5 elements in sequence {end}"},
      {R"({"time":1,"event_type":"event.change_status","event_data":["running"]})", 422,
       "invalid length 1, expected struct EventStatusChange with 3 elements {end}"},
      {R"({"time":1,"event_type":"event.start","event_data":["race",null,null,[1,"Main"],5]})", 422,
       "invalid length 2, expected struct TrackInfo with 5 elements {end}"},
      {R"({"time":1,"event_type":"event.start","event_data":["race",null,null,[1,"M",null]]})", 422,
       "invalid length 4, expected struct EventInfo with 5 elements {end}"},
      {R"({"time":1,"event_type":"util.set_active_track","event_data":[1,"M",null,"x"]})", 422,
       "invalid float literal {end}"},
      // Elements are judged before the count.
      {R"({"time":1,"event_type":"event.change_status","event_data":[null,"x",null,1]})", 422,
       "unknown variant `x`, expected one of `ended`, `prepare_for_start`, `starting`, `running`, `suspended`, "
       "`restarting` {end}"},
  });
}

}  // namespace
