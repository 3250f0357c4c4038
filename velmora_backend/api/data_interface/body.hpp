// The body of the data interface: what the timing client posts to
// "/api/v2/events", one event per request, and its decoding with the exact
// refusals the client's operator sees.
//
// The body is one JSON object: "time" (Unix milliseconds), "event_type" (the
// tag of one of the kinds of event_kinds.hpp) and, for a kind that carries a
// payload, "event_data" with its payload record (records.hpp); other keys are
// ignored.
#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "velmora_backend/api/data_interface/event_kinds.hpp"

namespace api::data_interface {

// The event of a body: its kind, chosen by the tag, and the payload record of
// the kinds that carry one.
struct EventType {
  using Variant = EventVariant;
  using Payload = EventPayload;

  Variant variant = Variant::UiReset;
  Payload payload;
  friend bool operator==(const EventType&, const EventType&) = default;
};

// The envelope: when the event happened (Unix milliseconds) and what it was.
struct Wrapper {
  std::int64_t time = 0;
  EventType event;
  friend bool operator==(const Wrapper&, const Wrapper&) = default;
};
BOOST_DESCRIBE_STRUCT(Wrapper, (), (time, event))

// A body that does not fit: 400 for malformed JSON text, 422 for JSON that
// does not fit the envelope, with the plain-text reason.
struct BodyRefusal {
  int status = 0;
  std::string text;
  friend bool operator==(const BodyRefusal&, const BodyRefusal&) = default;
};

inline constexpr std::string_view kMalformedBody = "Failed to parse the request body as JSON";
inline constexpr std::string_view kUnfitBody = "Failed to deserialize the JSON body into the target type";

// Decodes a whole request body (the content type and the size were checked
// before). The reason of a refusal names the body key whose value was being
// read, the problem, and the place (" at line L column C"); problems of the
// event itself are found once the body object has been read and are placed
// at its end.
std::variant<Wrapper, BodyRefusal> decode_wrapper(std::string_view body);

}  // namespace api::data_interface
