/*
 * Admission reduces a peer's address to a key, counts it under one mutex against both limits, and
 * returns a ticket that remembers the key. Resetting, overwriting or destroying the ticket undoes
 * that count. Tickets share ownership of the counts, so they may outlive the WaitingSessions that
 * issued them.
 */
#include "platform/socketio/waiting.hpp"

#include <mutex>
#include <unordered_map>

namespace platform::socketio {

namespace {

namespace ip = boost::asio::ip;

// What a peer is counted by: an IPv4 address (also when it arrives mapped
// into IPv6 on a dual-stack listener), or the /64 network of an IPv6 one.
ip::address peer_key(const ip::address& peer) {
  if (peer.is_v4()) return peer;
  const ip::address_v6& v6 = peer.to_v6();
  // Must precede the zeroing below, which would wipe the IPv4 part and give all mapped peers one
  // key.
  if (v6.is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, v6);
  ip::address_v6::bytes_type bytes = v6.to_bytes();
  for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
  return ip::address_v6(bytes);
}

}  // namespace

struct WaitingSessions::Ticket::Counts {
  explicit Counts(Limits limits) : limits(limits) {}

  const Limits limits;
  mutable std::mutex mutex;  // guards the two below
  std::size_t total = 0;
  std::unordered_map<ip::address, std::size_t> per_peer;  // only peers that hold places

  bool take(const ip::address& peer) {
    std::lock_guard lock(mutex);
    if (total >= limits.total) return false;
    std::size_t& held = per_peer[peer];
    if (held >= limits.per_address) {
      // Reached with a per-address limit of 0: the lookup above has just inserted this entry. With
      // a limit of 2, a third request finds held at 2 and the entry stays.
      if (held == 0) per_peer.erase(peer);
      return false;
    }
    ++held;
    ++total;
    return true;
  }

  void give_back(const ip::address& peer) {
    std::lock_guard lock(mutex);
    auto held = per_peer.find(peer);
    // The entry exists, since the ticket carries the key that take() counted.
    if (--held->second == 0) per_peer.erase(held);
    --total;
  }
};

WaitingSessions::Ticket::Ticket(std::shared_ptr<Counts> counts, ip::address peer)
    : counts_(std::move(counts)), peer_(peer) {}

WaitingSessions::Ticket& WaitingSessions::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    // Without this, the place held so far would stay counted for good.
    reset();
    counts_ = std::move(other.counts_);
    peer_ = other.peer_;
  }
  return *this;
}

void WaitingSessions::Ticket::reset() {
  // Emptying counts_ first makes a repeated reset harmless; the local pointer keeps the mutex
  // alive through give_back().
  if (auto counts = std::exchange(counts_, nullptr)) counts->give_back(peer_);
}

WaitingSessions::WaitingSessions(Limits limits) : counts_(std::make_shared<Ticket::Counts>(limits)) {}

std::optional<WaitingSessions::Ticket> WaitingSessions::admit(const ip::address& peer) {
  ip::address key = peer_key(peer);
  if (!counts_->take(key)) return std::nullopt;
  return Ticket(counts_, key);
}

std::size_t WaitingSessions::count() const {
  std::lock_guard lock(counts_->mutex);
  return counts_->total;
}

std::size_t WaitingSessions::count(const ip::address& peer) const {
  std::lock_guard lock(counts_->mutex);
  auto held = counts_->per_peer.find(peer_key(peer));
  return held == counts_->per_peer.end() ? 0 : held->second;
}

}  // namespace platform::socketio
