#include "velmora_backend/api/data_interface.hpp"

namespace api::data_interface {

// The intake of the events is not built yet: every decoded event is answered
// with an empty success and changes nothing.
boost::asio::awaitable<platform::http::Response> post(AppState /*state*/, Wrapper /*wrapper*/) {
  co_return platform::http::bare_response(platform::http::Status::ok);
}

}  // namespace api::data_interface
