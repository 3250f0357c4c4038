// Helpers for the tests of the data interface's body.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "velmora_backend/api/data_interface/body.hpp"

namespace body_test {

using api::data_interface::BodyRefusal;
using api::data_interface::Wrapper;

inline std::string malformed(std::string_view reason) {
  return "Failed to parse the request body as JSON: " + std::string(reason);
}
inline std::string unfit(std::string_view reason) {
  return "Failed to deserialize the JSON body into the target type: " + std::string(reason);
}

// The refusal of a body expected to be refused (status 0 and the reason
// "accepted" when it was not).
inline BodyRefusal refusal(std::string_view body) {
  auto decoded = api::data_interface::decode_wrapper(body);
  if (auto* refused = std::get_if<BodyRefusal>(&decoded)) return *refused;
  return BodyRefusal{0, "accepted"};
}

// The envelope of a body expected to be accepted.
inline Wrapper accepted(std::string_view body) {
  auto decoded = api::data_interface::decode_wrapper(body);
  if (auto* refused = std::get_if<BodyRefusal>(&decoded)) {
    ADD_FAILURE() << "refused: " << refused->text << "\n  body: " << body;
    return {};
  }
  return std::get<Wrapper>(std::move(decoded));
}

}  // namespace body_test
