// Decoding a typical lap update body (parse, check, typed result) side by
// side with Boost.JSON parsing the same bytes into a document tree.
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <string_view>
#include <variant>

#include "velmora_backend/api/data_interface/body.hpp"

namespace {

// The adjacent raw literals join into one body with no whitespace between the pieces. Its times
// agree with each other: sectors 2500 + 2400 + 2612 give laptime_raw 7512, which laptime shows as
// 00:07.512.
constexpr std::string_view kLapUpdateBody =
    R"({"time":1700000000123,"event_type":"ui.lap_update","event_data":{"controller_id":"3","lap":12,)"
    R"("laptime":"00:07.512","laptime_raw":7512,"sector_1_raw":2500,"sector_2_raw":2400,"sector_3_raw":2612,)"
    R"("driver_data":{"id":7,"name":"Max Mustermann","name_short":"MAX","start_no":7,)"
    R"("start_no_color_background":"#ff0000","start_no_color_text":"#ffffff","start_no_color_border":"#000000",)"
    R"("start_no_text_style":"normal"},)"
    R"("car_data":{"id":3,"name":"Porsche 911 GT3 RSR","scale":"1:32","speed":12,"brakes":8,"fuel":100}}})";

void DecodeLapUpdate(benchmark::State& state) {
  for (auto _ : state) {
    auto decoded = api::data_interface::decode_wrapper(kLapUpdateBody);
    benchmark::DoNotOptimize(decoded);
    // A body that no longer decodes to a Wrapper marks the run as an error, so the time of a
    // refusal is not reported as decoding speed.
    if (!std::holds_alternative<api::data_interface::Wrapper>(decoded)) state.SkipWithError("refused");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLapUpdateBody.size()));
}

// The tree is destroyed at the end of each pass, so freeing it counts towards the time. Malformed
// input would throw here, hence no check of the result.
void BoostJsonParse(benchmark::State& state) {
  for (auto _ : state) {
    auto value = boost::json::parse(kLapUpdateBody);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLapUpdateBody.size()));
}

BENCHMARK(DecodeLapUpdate);
BENCHMARK(BoostJsonParse);

}  // namespace

BENCHMARK_MAIN();
