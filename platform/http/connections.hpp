// The connections a server holds open, counted per peer and in total. Each
// one takes a descriptor, and a process has only so many: bounded in total,
// the connections leave the process the descriptors it needs for itself;
// bounded per peer, no peer takes the ones the others need.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace platform::http {

// What a peer is counted by: an IPv4 address (also when it arrives mapped
// into IPv6 on a dual-stack listener), or the /64 network of an IPv6 one,
// which one host commonly has to itself.
boost::asio::ip::address peer_key(const boost::asio::ip::address& peer);

class ConnectionCount {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  struct Limits {
    std::size_t per_address = kUnbounded;
    std::size_t total = kUnbounded;
  };

  // One connection's place, given back when the place is reset or destroyed.
  // It goes wherever the connection's socket goes, and is given back once
  // that socket is closed.
  class Place {
   public:
    Place() = default;
    Place(Place&& other) noexcept
        : state_(std::exchange(other.state_, nullptr)), held_(std::exchange(other.held_, nullptr)) {}
    Place& operator=(Place&& other) noexcept;
    ~Place() { reset(); }
    void reset();

   private:
    friend class ConnectionCount;
    struct State;
    using Held = std::pair<const boost::asio::ip::address, std::size_t>;  // a peer and the places it holds
    Place(std::shared_ptr<State> state, Held* held) : state_(std::move(state)), held_(held) {}
    std::shared_ptr<State> state_;
    Held* held_ = nullptr;
  };

  explicit ConnectionCount(Limits limits);

  // A place for a new connection of `peer`; nullopt when the peer or all
  // peers together hold as many as the limits allow.
  std::optional<Place> admit(const boost::asio::ip::address& peer);

  // Connections holding a place now.
  std::size_t count() const;

 private:
  std::shared_ptr<Place::State> state_;
};

using ConnectionPlace = ConnectionCount::Place;

}  // namespace platform::http
