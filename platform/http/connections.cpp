#include "platform/http/connections.hpp"

#include <mutex>
#include <unordered_map>
#include <utility>

namespace platform::http {

namespace ip = boost::asio::ip;

ip::address peer_key(const ip::address& peer) {
  if (peer.is_v4()) return peer;
  const ip::address_v6& v6 = peer.to_v6();
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6);
  ip::address_v6::bytes_type bytes = v6.to_bytes();
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return ip::address_v6(bytes);
}

struct ConnectionCount::Place::State {
  explicit State(Limits limits) : limits(limits) {}

  const Limits limits;
  mutable std::mutex mutex;  // guards the members below
  std::size_t total = 0;
  // Peers holding places, with how many each holds. Entries stay where they
  // are while others come and go, so a place keeps a pointer to its own.
  std::unordered_map<ip::address, std::size_t> by_peer;
};

ConnectionCount::Place& ConnectionCount::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    held_ = std::exchange(other.held_, nullptr);
  }
  return *this;
}

void ConnectionCount::Place::reset() {
  auto state = std::exchange(state_, nullptr);
  auto* held = std::exchange(held_, nullptr);
  if (!state) return;
  std::lock_guard lock(state->mutex);
  --state->total;
  if (--held->second > 0) return;
  const ip::address peer = held->first;  // not a reference into the entry erased
  state->by_peer.erase(peer);
}

ConnectionCount::ConnectionCount(Limits limits) : state_(std::make_shared<Place::State>(limits)) {}

std::optional<ConnectionCount::Place> ConnectionCount::admit(const ip::address& peer) {
  const ip::address key = peer_key(peer);
  std::lock_guard lock(state_->mutex);
  if (state_->total >= state_->limits.total) return std::nullopt;
  auto& held = *state_->by_peer.try_emplace(key, 0).first;
  if (held.second >= state_->limits.per_address) {
    if (held.second == 0) state_->by_peer.erase(key);  // a limit of none
    return std::nullopt;
  }
  ++held.second;
  ++state_->total;
  return Place(state_, &held);
}

std::size_t ConnectionCount::count() const {
  std::lock_guard lock(state_->mutex);
  return state_->total;
}

}  // namespace platform::http
