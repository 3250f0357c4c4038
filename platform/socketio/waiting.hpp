// The sessions that have not joined a namespace yet, counted per peer address
// and in total. Such a session costs the server memory and gives the client
// nothing, so one peer cannot open more of them than its share, and all peers
// together no more than the total; a session that joins gives its place back.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <memory>
#include <optional>

namespace platform::socketio {

class WaitingSessions {
 public:
  struct Limits {
    std::size_t per_address;
    std::size_t total;
  };

  // One session's place; given back when the ticket is reset or destroyed.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket() { reset(); }
    void reset();

   private:
    friend class WaitingSessions;
    struct Counts;
    Ticket(std::shared_ptr<Counts> counts, boost::asio::ip::address peer);
    std::shared_ptr<Counts> counts_;
    boost::asio::ip::address peer_;
  };

  explicit WaitingSessions(Limits limits);

  // A place for a new session of `peer`; nullopt when the peer or everyone
  // together holds as many as the limits allow. An IPv6 peer counts by its
  // /64 network, which one host commonly has to itself.
  std::optional<Ticket> admit(const boost::asio::ip::address& peer);

  std::size_t count() const;
  std::size_t count(const boost::asio::ip::address& peer) const;

 private:
  std::shared_ptr<Ticket::Counts> counts_;
};

}  // namespace platform::socketio
