// The answer of a read endpoint: status 200 with the JSON form of a value.
#pragma once

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include "platform/http/http.hpp"

namespace api {

template <class T>
platform::http::Response json_answer(const T& value) {
  return platform::http::json_response(boost::json::serialize(boost::json::value_from(value)));
}

}  // namespace api
