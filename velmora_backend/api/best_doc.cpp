/*
 * Builds the API descriptions of the three best-time requests, each from an answer type, an
 * operation name and one text per query member, in the member order of the query struct. The track
 * answer has a type of its own, while the driver and event answers are plain lists of entries.
 */
#include "velmora_backend/api/best.hpp"
#include "velmora_backend/api/doc_components.hpp"

namespace platform::openapi {

// A specialization must be declared before the first use that would instantiate the template for
// this type, so it stands ahead of the operations.
template <>
struct Component<api::best::TrackBestComposite> {
  static std::string name() { return "TrackBestComposite"; }
};

}  // namespace platform::openapi

namespace api::best {

namespace {

// Shared by the driver and event operations, whose lists hold a single speed class; the track
// operation words its own, as it keeps every class when no category is given.
constexpr doc::ParameterText kFastestCategory{"category", "Vehicle category, defaults to the fastest available"};
constexpr doc::ParameterText kFastestCount{"count", "Return the n fastest entries for lap and sectors respectively",
                                           true};

}  // namespace

OperationDoc get_track_best_doc() {
  return doc::read_operation<TrackBestComposite>(
      "get_track_best",
      doc::query_parameters<TrackBestQuery>({{"track", "Track ID, defaults to whichever Track last provided data"},
                                             {"category", "Vehicle category, if None defaults to all available"},
                                             {"count", "Return entries with other cars, if they exist", true}}));
}

OperationDoc get_driver_best_doc() {
  return doc::read_operation<std::vector<shared_types::BestData>>(
      "get_driver_best",
      doc::query_parameters<DriverBestQuery>({{"track", "Track ID, if absent returns data for all tracks"},
                                              {"event", "Event ID, if absent returns data for all events"},
                                              {"driver", "Driver ID, if not supplied no data will be returned"},
                                              kFastestCategory,
                                              kFastestCount}));
}

OperationDoc get_event_best_doc() {
  return doc::read_operation<std::vector<shared_types::BestData>>(
      "get_event_best",
      doc::query_parameters<EventBestQuery>(
          {{"event", "Event ID, if not supplied no data will be returned"}, kFastestCategory, kFastestCount}),
      {doc::kNotFound});
}

}  // namespace api::best
