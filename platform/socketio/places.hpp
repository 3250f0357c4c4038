// Places for sessions, counted per peer address and in total. The hub keeps
// two such counts: every session holds a place from its handshake until it
// ends, so that no peer, nor all peers together, can make the server hold
// more sessions than the limits allow; and a session that has not joined a
// namespace yet also holds a waiting place, given back once it joins.
//
// A place may also weigh something, counted against limits of its own: a
// session's place weighs the connections it needs, so that the sessions of
// an address never need more connections than the address may open.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform::socketio {

class PeerPlaces {
 public:
  struct Limits {
    std::size_t per_address;
    std::size_t total;
  };
  static constexpr Limits kUnbounded{SIZE_MAX, SIZE_MAX};

  // What a handshake meets when every place is taken: a refusal, or, when
  // its peer holds fewer places than the largest holder, the oldest place of
  // that holder, taken away from its session. The latter keeps a few peers
  // that open sessions as fast as they can from keeping everyone else out.
  enum class WhenFull { refuse, take_from_largest_holder };

  // One session's place; given back when the ticket is reset or destroyed.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket() { reset(); }
    void reset();
    // Lowers the place's weight to `weight` (never raises it); the rest is
    // free for others at once.
    void lighten(std::size_t weight);

   private:
    friend class PeerPlaces;
    struct State;
    struct Place;
    explicit Ticket(std::shared_ptr<Place> place) : place_(std::move(place)) {}
    std::shared_ptr<Place> place_;  // knows its counts: a session holds two tickets, kept small
  };

  // `weights` bounds the places' weights added up, per address and in
  // total. A full count that takes a place away compares its holders by the
  // places they hold, whatever those weigh.
  PeerPlaces(Limits limits, WhenFull when_full, Limits weights = kUnbounded);

  // A place of `weight` for a new session of `peer`; nullopt when the peer or
  // everyone together holds as many places, or as much weight, as the limits
  // allow. `taken_away` is called, on the caller's thread of a later admit()
  // and outside any lock of this class, when the place goes to another
  // peer's session; the ticket is then empty, and the session should end. An
  // IPv6 peer counts by its /64 network, which one host commonly has to
  // itself.
  std::optional<Ticket> admit(const boost::asio::ip::address& peer, std::function<void()> taken_away = {},
                              std::size_t weight = 1);

  std::size_t count() const;
  std::size_t count(const boost::asio::ip::address& peer) const;
  // The weight of the places held, in all or by `peer`.
  std::size_t weight() const;
  std::size_t weight(const boost::asio::ip::address& peer) const;

 private:
  std::shared_ptr<Ticket::State> state_;
};

}  // namespace platform::socketio
