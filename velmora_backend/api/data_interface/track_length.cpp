#include "velmora_backend/api/data_interface/track_length.hpp"

#include <cmath>

namespace api::data_interface {

std::optional<std::int32_t> stored_track_length(std::optional<float> length) {
  if (!length) return std::nullopt;
  const float tenfold = std::round(*length * 10.0f);  // std::round: halves away from zero
  // Written so that not-a-number fails the test too.
  if (!(tenfold >= -2147483648.0f && tenfold < 2147483648.0f)) return std::nullopt;
  return static_cast<std::int32_t>(tenfold);
}

}  // namespace api::data_interface
