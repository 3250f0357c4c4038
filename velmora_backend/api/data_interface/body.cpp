#include "velmora_backend/api/data_interface/body.hpp"

#include <boost/describe/enum_to_string.hpp>
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

#include "platform/json/describe.hpp"
#include "platform/json/float_text.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/values.hpp"
#include "platform/type_traits.hpp"

namespace api::data_interface {

namespace {

namespace json = platform::json;

constexpr std::string_view kTimeKey = "time";
constexpr std::string_view kTagKey = "event_type";
constexpr std::string_view kDataKey = "event_data";
constexpr std::string_view kWrapperExpected = "struct Wrapper";
constexpr std::string_view kRaceResultExpected = "struct RaceResult";
constexpr std::string_view kUnitVariantExpected = "unit variant EventType::";

// ---------------------------------------------------------------------------
// Values of the members, by type.

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

void read_value(json::Reader& reader, std::int16_t& value) { value = json::read_integer<std::int16_t>(reader); }
void read_value(json::Reader& reader, std::int32_t& value) { value = json::read_integer<std::int32_t>(reader); }
void read_value(json::Reader& reader, std::int64_t& value) { value = json::read_integer<std::int64_t>(reader); }
void read_value(json::Reader& reader, std::string& value) { json::read_text(reader, value); }

// A float travels as decimal text (the track length).
void read_value(json::Reader& reader, float& value) {
  std::string text;
  json::read_text(reader, text);
  const json::FloatText number = json::parse_float(text);
  if (!number) json::fail_data(std::string(number.refusal));
  value = number.value;
}

template <typename E>
requires std::is_enum_v<E>
void read_value(json::Reader& reader, E& value) {
  using Texts = shared_types::EnumTexts<E>;
  std::string scratch;
  value = Texts::values[json::read_variant(reader, Texts::json, scratch)];
}

template <typename Record>
requires boost::describe::has_describe_members<Record>::value void read_record(json::Reader& reader, Record& record);

template <typename Record>
requires boost::describe::has_describe_members<Record>::value void read_value(json::Reader& reader, Record& value) {
  read_record(reader, value);
}

template <typename T>
void read_value(json::Reader& reader, std::optional<T>& value) {
  if (json::read_null(reader)) {
    value.reset();
    return;
  }
  read_value(reader, value.emplace());
}

// ---------------------------------------------------------------------------
// Records: their members in declared order, read by name from an object or
// by position from an array.

template <typename Record>
struct Member {
  std::string_view name;
  bool required;
  void (*read)(json::Reader&, Record&);
};

// The name a refusal gives a record, and how many elements its array form
// needs at least where that is not every member.
template <typename Record>
struct Rules;

template <>
struct Rules<LapUpdate> {
  static constexpr std::string_view kName = "LapUpdate";
};
template <>
struct Rules<DriverInfo> {
  static constexpr std::string_view kName = "DriverInfo";
};
template <>
struct Rules<CarInfo> {
  static constexpr std::string_view kName = "CarInfo";
};
template <>
struct Rules<TrackInfo> {
  static constexpr std::string_view kName = "TrackInfo";
  // `length` and `track_svg` may be left off the end of the array form.
  static constexpr std::size_t kMinElements = 3;
};
template <>
struct Rules<EventInfo> {
  static constexpr std::string_view kName = "EventInfo";
};
template <>
struct Rules<EventStatusChange> {
  static constexpr std::string_view kName = "EventStatusChange";
};

template <typename Record>
using Described = boost::describe::describe_members<Record, boost::describe::mod_public>;

// The members of a record from its description: keyed by their member keys,
// required unless optional.
template <typename Record>
inline constexpr auto kMembers = [] {
  std::array<Member<Record>, boost::mp11::mp_size<Described<Record>>::value> members{};
  std::size_t index = 0;
  boost::mp11::mp_for_each<Described<Record>>([&](auto description) {
    using D = decltype(description);
    using Type = std::remove_cvref_t<decltype(std::declval<Record&>().*D::pointer)>;
    members[index++] = {platform::member_key(D::name), !IsOptional<Type>::value,
                        [](json::Reader& reader, Record& record) { read_value(reader, record.*D::pointer); }};
  });
  return members;
}();

template <typename Record>
constexpr std::size_t min_elements() {
  if constexpr (requires { Rules<Record>::kMinElements; }) {
    return Rules<Record>::kMinElements;
  } else {
    return kMembers<Record>.size();
  }
}

// Object form: members by name in any order, unknown keys skipped, a member
// named twice refused; then the first required member not given, in declared
// order, is refused as missing.
template <typename Record>
void read_object_form(json::Reader& reader, Record& record) {
  constexpr const auto& members = kMembers<Record>;
  static_assert(members.size() <= 32);
  std::uint32_t given = 0;
  std::string scratch;
  reader.begin_object();
  bool first = true;
  while (const auto key = reader.next_key(first, scratch)) {
    reader.read_colon();
    std::size_t index = 0;
    while (index < members.size() && members[index].name != *key) ++index;
    if (index == members.size()) {
      reader.skip_value();
      continue;
    }
    const std::uint32_t bit = std::uint32_t{1} << index;
    if (given & bit) json::fail_data(json::duplicate_field(members[index].name));
    given |= bit;
    members[index].read(reader, record);
  }
  reader.end_object();
  for (std::size_t index = 0; index < members.size(); ++index) {
    if (members[index].required && !(given & (std::uint32_t{1} << index))) {
      json::fail_data(json::missing_field(members[index].name));
    }
  }
}

// Array form: the members in declared order, each present (null for no
// value) except those a record lets be left off the end.
template <typename Record>
void read_array_form(json::Reader& reader, Record& record) {
  constexpr std::size_t count = kMembers<Record>.size();
  reader.begin_array();
  bool first = true;
  for (std::size_t index = 0; index < count; ++index) {
    if (!reader.next_element(first)) {
      if (index < min_elements<Record>()) {
        json::fail_data(json::invalid_length(index, json::struct_with_elements(Rules<Record>::kName, count)));
      }
      return reader.end_array();
    }
    kMembers<Record>[index].read(reader, record);
  }
  std::size_t elements = count;
  while (reader.next_element(first)) {
    reader.skip_value();
    ++elements;
  }
  if (elements > count) json::fail_data(json::invalid_length(elements, json::elements_in_sequence(count)));
  reader.end_array();
}

template <typename Record>
requires boost::describe::has_describe_members<Record>::value void read_record(json::Reader& reader, Record& record) {
  const int c = reader.peek_past_whitespace();
  if (c == '{') return read_object_form(reader, record);
  if (c == '[') return read_array_form(reader, record);
  json::fail_invalid_type(reader, "struct " + std::string(Rules<Record>::kName));
}

// The results of an event end: an object of texts; a key given twice keeps
// its last text.
void read_value(json::Reader& reader, RaceResult& result) {
  if (reader.peek_past_whitespace() != '{') json::fail_invalid_type(reader, kRaceResultExpected);
  reader.begin_object();
  bool first = true;
  std::string scratch;
  while (const auto key = reader.next_key(first, scratch)) {
    std::string name(*key);
    reader.read_colon();
    json::read_text(reader, result[std::move(name)]);
  }
  reader.end_object();
}

// ---------------------------------------------------------------------------
// The event, from the held values of "event_type" and "event_data".

using Variant = EventType::Variant;

// Reads the payload of the variant straight into the event; a kind without
// payload takes only null.
void read_event_data(Variant variant, json::Reader& reader, EventType& event) {
  event.variant = variant;
  const bool payload_read = visit_kind(variant, [&](auto kind) {
    using Row = decltype(kind);
    if constexpr (Row::carries_payload) read_value(reader, event.payload.emplace<typename Row::Payload>());
    return Row::carries_payload;
  });
  if (payload_read) return;
  event.payload.emplace<NoPayload>();
  json::read_unit(reader, std::string(kUnitVariantExpected) + boost::describe::enum_to_string(variant, ""));
}

// A body key that takes part in the event, with the place of its value.
struct HeldKey {
  bool is_tag = false;
  std::size_t value_offset = 0;
};

// The first three are all the event looks at: tag and data, and a third
// that can only be refused as a duplicate.
struct HeldKeys {
  std::array<HeldKey, 3> keys;
  std::size_t count = 0;
  void add(HeldKey key) {
    if (count < keys.size()) keys[count++] = key;
  }
};

class EventReader {
 public:
  EventReader(std::string_view body, const HeldKeys& held) : body_(body), held_(held) {}

  void read(EventType& event) {
    if (held_.count == 0) json::fail_data(json::missing_field(kTagKey));
    const HeldKey& first = held_.keys[0];
    if (held_.count == 1) {
      if (!first.is_tag) json::fail_data(json::missing_field(kTagKey));
      event.variant = read_tag(first);
      if (carries_payload(event.variant)) json::fail_data(json::missing_field(kDataKey));
      return;
    }
    const HeldKey& second = held_.keys[1];
    if (first.is_tag) {
      const Variant variant = read_tag(first);
      if (second.is_tag) json::fail_data(json::duplicate_field(kTagKey));
      read_data(variant, second, event);
    } else {
      if (!second.is_tag) json::fail_data(json::duplicate_field(kDataKey));
      read_data(read_tag(second), first, event);
    }
    if (held_.count > 2) json::fail_data(json::duplicate_field(held_.keys[2].is_tag ? kTagKey : kDataKey));
  }

 private:
  Variant read_tag(const HeldKey& key) const {
    json::Reader reader(body_, key.value_offset);
    std::string scratch;
    return variant_at(json::read_variant(reader, kEventTags, scratch));
  }

  void read_data(Variant variant, const HeldKey& key, EventType& event) const {
    json::Reader reader(body_, key.value_offset);
    read_event_data(variant, reader, event);
  }

  std::string_view body_;
  const HeldKeys& held_;
};

// ---------------------------------------------------------------------------
// The envelope.

// Runs `read`; a data problem it finds without a place is placed where the
// reader then stands. A problem found while a body key's value is read names
// that key.
template <typename Read>
void read_placed(json::Reader& reader, std::string_view key, Read&& read) {
  try {
    read();
  } catch (json::ReadFailure& failure) {
    failure.set_position_if_absent(reader.position());
    if (!key.empty()) failure.prefix_key(key);
    throw;
  }
}

[[noreturn]] void fail_data_at(std::string description, json::Position position) {
  throw json::ReadFailure(json::Category::data, std::move(description), position);
}

void read_wrapper(std::string_view body, Wrapper& wrapper) {
  json::Reader reader(body);
  const int c = reader.peek_past_whitespace();
  if (c == json::Reader::kEnd) reader.fail_at_next(json::syntax::kEofWhileParsingValue);
  if (c != '{') read_placed(reader, {}, [&] { json::fail_invalid_type(reader, kWrapperExpected); });

  std::optional<std::int64_t> time;
  HeldKeys held;
  std::string key_scratch;
  reader.begin_object();
  bool first = true;
  while (const auto key = reader.next_key(first, key_scratch)) {
    if (*key == kTimeKey) {
      if (time) {
        // Placed where the reader stops: past the blanks after the key, and
        // past the closing brace should one follow.
        json::Reader stop = reader;
        if (stop.peek_past_whitespace() == '}') stop.advance();
        fail_data_at(json::duplicate_field(kTimeKey), stop.position());
      }
      read_placed(reader, *key, [&] {
        reader.read_colon();
        time = json::read_integer<std::int64_t>(reader);
      });
      continue;
    }
    // Any other key is held as it stands; only the event's keys are kept.
    const bool is_tag = *key == kTagKey;
    const bool is_data = *key == kDataKey;
    read_placed(reader, *key, [&] {
      reader.read_colon();
      const std::size_t value_offset = reader.offset();
      reader.skip_value();
      if (is_tag || is_data) held.add(HeldKey{is_tag, value_offset});
    });
  }
  reader.end_object();

  // Problems of the event itself are placed at the end of the body object.
  if (!time) fail_data_at(json::missing_field(kTimeKey), reader.position());
  wrapper.time = *time;
  try {
    EventReader(body, held).read(wrapper.event);
  } catch (json::ReadFailure& failure) {
    failure.set_position_if_absent(reader.position());
    throw;
  }

  if (reader.peek_past_whitespace() != json::Reader::kEnd) reader.fail_at_next(json::syntax::kTrailingCharacters);
}

// Reads the whole text for its form alone, as read_wrapper would had every
// value fitted: throws the first place where it is malformed.
void check_text(std::string_view body) {
  json::Reader reader(body);
  if (reader.peek_past_whitespace() == '{') {
    reader.begin_object();
    bool first = true;
    std::string key_scratch;
    while (const auto key = reader.next_key(first, key_scratch)) {
      read_placed(reader, *key, [&] {
        reader.read_colon();
        reader.skip_value();
      });
    }
    reader.end_object();
  } else {
    reader.skip_value();
  }
  if (reader.peek_past_whitespace() != json::Reader::kEnd) reader.fail_at_next(json::syntax::kTrailingCharacters);
}

// A body that is malformed anywhere is refused as malformed, even when the
// one pass stopped earlier at a value that does not fit. Good bodies are
// read once; only a misfit costs the second reading.
BodyRefusal refusal_for(const json::ReadFailure& failure, std::string_view body) {
  if (failure.category() == json::Category::data) {
    try {
      check_text(body);
      return BodyRefusal{422, std::string(kUnfitBody) + ": " + failure.reason()};
    } catch (const json::ReadFailure& malformed) {
      return BodyRefusal{400, std::string(kMalformedBody) + ": " + malformed.reason()};
    }
  }
  return BodyRefusal{400, std::string(kMalformedBody) + ": " + failure.reason()};
}

}  // namespace

std::variant<Wrapper, BodyRefusal> decode_wrapper(std::string_view body) {
  std::variant<Wrapper, BodyRefusal> result;
  try {
    read_wrapper(body, std::get<Wrapper>(result));
  } catch (const json::ReadFailure& failure) {
    result = refusal_for(failure, body);
  }
  return result;
}

}  // namespace api::data_interface
