#include "velmora_backend/api/tracks.hpp"

#include <map>
#include <optional>
#include <set>
#include <utility>

#include "velmora_backend/api/failure.hpp"
#include "velmora_backend/api/json_answer.hpp"
#include "velmora_db/entity/events.hpp"

namespace api::tracks {

namespace {

namespace web = platform::http;
using velmora_db::orm::together;
namespace tracks_table = velmora_db::entity::tracks;
namespace events_table = velmora_db::entity::events;

// What completing a track reads of an event.
struct TrackEvent {
  std::int64_t id = 0;
  std::int16_t track_id = 0;
  std::optional<std::int16_t> season_id;
};
BOOST_DESCRIBE_STRUCT(TrackEvent, (), (id, track_id, season_id))

// The events of one track, or of all tracks when none is given, newest first.
velmora_db::orm::Query<std::vector<TrackEvent>> track_events(std::optional<std::int16_t> track) {
  using Column = events_table::Column;
  auto select = events_table::Entity::find().columns(Column::Id, Column::TrackId, Column::SeasonId);
  if (track) select.filter(velmora_db::orm::eq(Column::TrackId, *track));
  select.order_by_desc(Column::Id);
  return select.all_as_query<TrackEvent>();
}

// `events` are the track's own events in their order. The seasons are
// gathered in an ordered set, so they come in ascending order.
Track complete(tracks_table::Model track, const std::vector<TrackEvent>& events) {
  Track completed{.track = std::move(track)};
  std::set<std::int16_t> seasons;
  for (const TrackEvent& event : events) {
    completed.events.push_back(event.id);
    if (event.season_id) seasons.insert(*event.season_id);
  }
  completed.seasons.assign(seasons.begin(), seasons.end());
  return completed;
}

}  // namespace

void write_json(std::string& out, const Track& track) { platform::json::append_flattened<&Track::track>(out, track); }

boost::asio::awaitable<Track> get_track_meta(tracks_table::Model track, const AppState& state) {
  const auto events = co_await or_fail(run(*state.db, track_events(track.id)), kDbQueryShouldNotFail);
  co_return complete(std::move(track), events);
}

// Every track, highest id first. The events of all tracks are read in the
// same batch and shared out, rather than one query per track.
Answer get_tracks(const AppState& state) {
  auto [track_rows, event_rows] = co_await or_fail(
      together(*state.db, tracks_table::Entity::find().order_by_desc(tracks_table::Column::Id).all_query(),
               track_events(std::nullopt)),
      kDbQueryShouldNotFail);
  const auto tracks = or_fail(std::move(track_rows), kDbQueryShouldNotFail);
  const auto events = or_fail(std::move(event_rows), kDbQueryShouldNotFail);
  std::map<std::int16_t, std::vector<TrackEvent>> by_track;
  for (const TrackEvent& event : events) by_track[event.track_id].push_back(event);
  std::vector<Track> list;
  list.reserve(tracks.size());
  for (const auto& track : tracks) list.push_back(complete(track, by_track[track.id]));
  co_return json_answer(list);
}

Answer get_track(const AppState& state, TrackQuery query) {
  auto track = co_await or_fail(tracks_table::Entity::find_by_id(*state.db, query.track), kDbQueryShouldNotFail);
  if (!track) co_return web::bare_response(web::Status::not_found, "Not Found");
  co_return json_answer(co_await get_track_meta(std::move(*track), state));
}

}  // namespace api::tracks
