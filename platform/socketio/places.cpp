#include "platform/socketio/places.hpp"

#include <list>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include "platform/http/connections.hpp"

namespace platform::socketio {

namespace ip = boost::asio::ip;
using http::peer_key;

struct PeerPlaces::Ticket::Place {
  Place(std::shared_ptr<State> state, ip::address peer, std::function<void()> taken_away)
      : state(std::move(state)), peer(peer), taken_away(std::move(taken_away)) {}

  const std::shared_ptr<State> state;
  const ip::address peer;
  const std::function<void()> taken_away;
  // Guarded by the state's mutex.
  bool held = false;
  std::list<std::shared_ptr<Place>>::iterator at;  // in its peer's places, while held
};

struct PeerPlaces::Ticket::State {
  State(Limits limits, WhenFull when_full) : limits(limits), when_full(when_full) {}

  const Limits limits;
  const WhenFull when_full;
  mutable std::mutex mutex;  // guards the members below and every place's `held` and `at`
  std::size_t total = 0;
  std::unordered_map<ip::address, std::list<std::shared_ptr<Place>>> by_peer;  // oldest first; holders only
  std::set<std::pair<std::size_t, ip::address>> holders;                       // (places held, peer); largest last

  std::size_t held_by(const ip::address& peer) const {
    auto places = by_peer.find(peer);
    return places == by_peer.end() ? 0 : places->second.size();
  }

  // Whether `peer` may hold one more place. When that takes the oldest place
  // of the largest holder, that place is given up here and left in `taken`.
  bool make_room(const ip::address& peer, std::shared_ptr<Place>& taken) {
    const std::size_t held = held_by(peer);
    if (held >= limits.per_address) return false;
    if (total < limits.total) return true;
    if (when_full == WhenFull::refuse || holders.empty()) return false;
    const auto& [largest, holder] = *holders.rbegin();
    if (held >= largest) return false;
    taken = by_peer.at(holder).front();
    remove(*taken);
    return true;
  }

  void add(const std::shared_ptr<Place>& place) {
    auto& places = by_peer[place->peer];
    recount(place->peer, places.size(), places.size() + 1);
    place->at = places.insert(places.end(), place);
    place->held = true;
    ++total;
  }

  void remove(Place& place) {
    auto found = by_peer.find(place.peer);
    auto& places = found->second;
    recount(place.peer, places.size(), places.size() - 1);
    place.held = false;
    places.erase(place.at);
    if (places.empty()) by_peer.erase(found);
    --total;
  }

  void recount(const ip::address& peer, std::size_t from, std::size_t to) {
    if (from > 0) holders.erase({from, peer});
    if (to > 0) holders.emplace(to, peer);
  }
};

PeerPlaces::Ticket& PeerPlaces::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    reset();
    place_ = std::move(other.place_);
  }
  return *this;
}

void PeerPlaces::Ticket::reset() {
  auto place = std::exchange(place_, nullptr);
  if (!place) return;
  std::lock_guard lock(place->state->mutex);
  if (place->held) place->state->remove(*place);
}

PeerPlaces::PeerPlaces(Limits limits, WhenFull when_full)
    : state_(std::make_shared<Ticket::State>(limits, when_full)) {}

std::optional<PeerPlaces::Ticket> PeerPlaces::admit(const ip::address& peer, std::function<void()> taken_away) {
  auto place = std::make_shared<Ticket::Place>(state_, peer_key(peer), std::move(taken_away));
  std::shared_ptr<Ticket::Place> taken;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->make_room(place->peer, taken)) return std::nullopt;
    state_->add(place);
  }
  if (taken && taken->taken_away) taken->taken_away();
  return Ticket(std::move(place));
}

std::size_t PeerPlaces::count() const {
  std::lock_guard lock(state_->mutex);
  return state_->total;
}

std::size_t PeerPlaces::count(const ip::address& peer) const {
  std::lock_guard lock(state_->mutex);
  return state_->held_by(peer_key(peer));
}

}  // namespace platform::socketio
