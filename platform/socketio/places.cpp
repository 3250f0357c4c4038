/*
 * Books places under limits on count and weight, per peer and in total, and gives them back.
 * admit() makes a place, then under the mutex asks make_room() and books it with add(); resetting
 * the ticket it returns leads to remove(), which undoes the booking. Tickets and count share one
 * State, whose lists, totals and ordered set of holders change together, so that the largest
 * holder is found without a scan.
 */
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

// Shared by its ticket and, while held, by its peer's list. Once it is taken away the ticket still
// points here, and `held` tells it that nothing is left to give back.
struct PeerPlaces::Ticket::Place {
  Place(std::shared_ptr<State> state, ip::address peer, std::function<void()> taken_away, std::size_t weight)
      : state(std::move(state)), peer(peer), taken_away(std::move(taken_away)), weight(weight) {}

  // Keeps the counts alive for a ticket that outlives its PeerPlaces.
  const std::shared_ptr<State> state;
  const ip::address peer;
  const std::function<void()> taken_away;
  // Guarded by the state's mutex.
  std::size_t weight;
  bool held = false;
  std::list<std::shared_ptr<Place>>::iterator at;  // in its peer's places, while held
};

struct PeerPlaces::Ticket::State {
  State(Limits limits, WhenFull when_full, Limits weights) : limits(limits), weights(weights), when_full(when_full) {}

  // A peer's places, oldest first, and their weight.
  struct Holding {
    std::list<std::shared_ptr<Place>> places;
    std::size_t weight = 0;
  };

  const Limits limits;
  const Limits weights;
  const WhenFull when_full;
  mutable std::mutex mutex;  // guards the members below and every place's `weight`, `held` and `at`
  std::size_t total = 0;
  std::size_t total_weight = 0;
  std::unordered_map<ip::address, Holding> by_peer;       // holders only
  std::set<std::pair<std::size_t, ip::address>> holders;  // (places held, peer); largest last

  const Holding* holding_of(const ip::address& peer) const {
    auto found = by_peer.find(peer);
    return found == by_peer.end() ? nullptr : &found->second;
  }
  std::size_t held_by(const ip::address& peer) const {
    const Holding* holding = holding_of(peer);
    return holding ? holding->places.size() : 0;
  }
  std::size_t weight_of(const ip::address& peer) const {
    const Holding* holding = holding_of(peer);
    return holding ? holding->weight : 0;
  }

  // Whether `peer` may hold one more place of `weight`. When that takes the
  // oldest place of the largest holder, that place is given up here and left
  // in `taken`.
  bool make_room(const ip::address& peer, std::size_t weight, std::shared_ptr<Place>& taken) {
    const std::size_t held = held_by(peer);
    if (held >= limits.per_address) return false;
    // Neither sum ever exceeds its limit, so these subtractions cannot wrap, whereas adding
    // `weight` to a sum could overflow under limits near SIZE_MAX.
    if (weight > weights.per_address - weight_of(peer) || weight > weights.total - total_weight) return false;
    if (total < limits.total) return true;
    if (when_full == WhenFull::refuse || holders.empty()) return false;
    const auto& [largest, holder] = *holders.rbegin();
    // A peer never displaces its own place. With a total of 3, A holding 2 and B 1, a newcomer C
    // (0 < 2) gets A's oldest place, while A itself (2 >= 2) is refused.
    if (held >= largest) return false;
    taken = by_peer.at(holder).places.front();
    // Each refusal above returns before anything is given up. `taken` keeps the place alive while
    // remove() drops the list's reference.
    remove(*taken);
    return true;
  }

  void add(const std::shared_ptr<Place>& place) {
    auto& holding = by_peer[place->peer];
    auto& places = holding.places;
    recount(place->peer, places.size(), places.size() + 1);
    // A list iterator stays valid while other places come and go, so remove() needs no search.
    place->at = places.insert(places.end(), place);
    place->held = true;
    holding.weight += place->weight;
    ++total;
    total_weight += place->weight;
  }

  // Needs the mutex, a held place and a reference kept by the caller, because `place` is still
  // read after the erase.
  void remove(Place& place) {
    auto found = by_peer.find(place.peer);
    auto& places = found->second.places;
    recount(place.peer, places.size(), places.size() - 1);
    place.held = false;
    places.erase(place.at);
    found->second.weight -= place.weight;
    if (places.empty()) by_peer.erase(found);
    --total;
    total_weight -= place.weight;
  }

  void lighten(Place& place, std::size_t weight) {
    // A place taken away has had its weight subtracted in remove(); lowering it again would
    // subtract twice.
    if (!place.held || weight >= place.weight) return;
    const std::size_t freed = place.weight - weight;
    place.weight = weight;
    by_peer.at(place.peer).weight -= freed;
    total_weight -= freed;
  }

  // Files the peer under its new count: going from 2 places to 3 erases {2, peer} and inserts {3,
  // peer}. Zero is not stored, so an empty set means that nobody holds a place.
  void recount(const ip::address& peer, std::size_t from, std::size_t to) {
    if (from > 0) holders.erase({from, peer});
    if (to > 0) holders.emplace(to, peer);
  }
};

PeerPlaces::Ticket& PeerPlaces::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    // Without this the place held so far would lose its ticket and stay booked.
    reset();
    place_ = std::move(other.place_);
  }
  return *this;
}

void PeerPlaces::Ticket::reset() {
  // Declared before the lock, so that the mutex, which this place may be the last to keep alive,
  // outlives the unlocking.
  auto place = std::exchange(place_, nullptr);
  if (!place) return;
  std::lock_guard lock(place->state->mutex);
  if (place->held) place->state->remove(*place);
}

void PeerPlaces::Ticket::lighten(std::size_t weight) {
  if (!place_) return;
  std::lock_guard lock(place_->state->mutex);
  place_->state->lighten(*place_, weight);
}

PeerPlaces::PeerPlaces(Limits limits, WhenFull when_full, Limits weights)
    : state_(std::make_shared<Ticket::State>(limits, when_full, weights)) {}

std::optional<PeerPlaces::Ticket> PeerPlaces::admit(const ip::address& peer, std::function<void()> taken_away,
                                                    std::size_t weight) {
  auto place = std::make_shared<Ticket::Place>(state_, peer_key(peer), std::move(taken_away), weight);
  std::shared_ptr<Ticket::Place> taken;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->make_room(place->peer, weight, taken)) return std::nullopt;
    state_->add(place);
  }
  // Called after the unlock: a callback that resets a ticket of this count locks the same mutex,
  // which is not recursive.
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

std::size_t PeerPlaces::weight() const {
  std::lock_guard lock(state_->mutex);
  return state_->total_weight;
}

std::size_t PeerPlaces::weight(const ip::address& peer) const {
  std::lock_guard lock(state_->mutex);
  return state_->weight_of(peer_key(peer));
}

}  // namespace platform::socketio
