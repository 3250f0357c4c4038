// The handler of the data interface: POST "/api/v2/events" with one decoded
// event of the timing client (the body was decoded and checked before, see
// body.hpp).
#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/http/http.hpp"
#include "velmora_backend/api/data_interface/body.hpp"
#include "velmora_backend/app_state.hpp"

namespace api::data_interface {

// Takes the event into the database and the shared state, then tells the
// connected pages, and answers 200 with an empty body. An event that
// contradicts what is stored is refused with 409 (400 for a time outside the
// calendar, or for a text to store that holds the NUL character) and a short
// reason, and changes nothing. `state` is the server's, which outlives every
// request.
boost::asio::awaitable<platform::http::Response> post(const AppState& state, Wrapper wrapper);

}  // namespace api::data_interface
