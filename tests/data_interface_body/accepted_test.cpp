// Bodies that fit, and what they decode to.
#include <cmath>
#include <limits>
#include <string>

#include "tests/data_interface_body/body_test_support.hpp"

namespace {

using namespace body_test;
using namespace api::data_interface;
using Variant = EventType::Variant;
namespace st = shared_types;

const std::string kDriverObject =
    R"({"id":7,"name":"Max \u00c9","name_short":null,"start_no":-7,"start_no_color_background":"#f00",)"
    R"("start_no_color_text":"#fff","start_no_color_border":"#000","start_no_text_style":"normal"})";
// The same driver by position instead of by name; the order of the elements is part of the
// accepted format.
const std::string kDriverArray = R"([7,"Max \u00c9",null,-7,"#f00","#fff","#000","normal"])";
// Leaves out brakes and fuel, which are optional, and adds an unknown member with nested content
// that the decoder must skip.
const std::string kCarObject = R"({"id":3,"name":"GT3","scale":"1:32","speed":12,"extra":[1,{}]})";

// Puts driver and car in as raw JSON text, so either form can be passed. sector_2_raw is null and
// sector_3_raw is absent, to show that both read as no value; lap is the least a signed 16-bit
// integer holds.
std::string lap_update(const std::string& driver, const std::string& car) {
  return R"({"time":1700000000123,"event_type":"ui.lap_update","event_data":{"controller_id":"3","lap":-32768,)"
         R"("laptime":"00:07.512","laptime_raw":7512,"sector_1_raw":2500,"sector_2_raw":null,)"
         R"("driver_data":)" +
         driver + R"(,"car_data":)" + car + "}}";
}

TEST(DataInterfaceBodyAccepted, LapUpdateInObjectForm) {
  const Wrapper wrapper = accepted(lap_update(kDriverObject, kCarObject));
  EXPECT_EQ(wrapper.time, 1700000000123);
  ASSERT_EQ(wrapper.event.variant, Variant::UiLapUpdate);
  const auto& lap = std::get<LapUpdate>(wrapper.event.payload);
  EXPECT_EQ(lap.controller_id, "3");
  EXPECT_EQ(lap.lap, -32768);
  EXPECT_EQ(lap.sector_1_raw, 2500);
  EXPECT_EQ(lap.sector_2_raw, std::nullopt);
  EXPECT_EQ(lap.sector_3_raw, std::nullopt);
  EXPECT_EQ(lap.driver_data.name, "Max \xC3\x89");
  EXPECT_EQ(lap.driver_data.start_no, -7);
  EXPECT_EQ(lap.driver_data.name_short, std::nullopt);
  EXPECT_EQ(lap.driver_data.start_no_text_style, st::TextStyle::normal);
  EXPECT_EQ(lap.car_data.scale, st::Scale::one_to_32);
  EXPECT_EQ(lap.car_data.speed, 12);
  EXPECT_EQ(lap.car_data.brakes, std::nullopt);
}

TEST(DataInterfaceBodyAccepted, ArrayFormDecodesLikeTheObject) {
  // The scale is written as a map with a single key and an empty object, another spelling of the
  // plain text "1:32". The two nulls stand for the members the object form leaves out, so both
  // bodies must decode to equal values.
  const std::string car_array = R"([3,"GT3",{"1:32":{}},12,null,null])";
  EXPECT_EQ(accepted(lap_update(kDriverArray, car_array)), accepted(lap_update(kDriverObject, kCarObject)));
}

// A tag without data may come as text or as the single key of a map. Inside that map both null and
// {} count as no data, while an event_data of {} beside the tag is refused. The last body also has
// white space around each token and an escaped letter in the tag.
TEST(DataInterfaceBodyAccepted, TagWithoutDataInAnyOrderAndForm) {
  for (const std::string body : {
           R"({"time":5,"event_type":"ui.reset"})",
           R"({"time":5,"event_type":"ui.reset","event_data":null})",
           R"({"event_data":null,"x":1,"event_type":"ui.reset","y":[],"time":5})",
           R"({"time":5,"event_type":{"ui.reset":null}})",
           R"({"time":5,"event_type":{"ui.reset":{}}})",
           "\n {\"time\" : 5 ,\r\n\t\"event_type\" : \"ui.r\\u0065set\" } \n",
       }) {
    const Wrapper wrapper = accepted(body);
    EXPECT_EQ(wrapper.time, 5) << body;
    EXPECT_EQ(wrapper.event.variant, Variant::UiReset) << body;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(wrapper.event.payload)) << body;
  }
}

TEST(DataInterfaceBodyAccepted, EveryTagSelectsItsVariant) {
  // Starts at 5 because the tags before it need event_data and would be refused here. The index
  // must equal the variant's number, so kEventTags and the enumerators have to stay in the same
  // order.
  for (std::size_t i = 5; i < kEventTags.size(); ++i) {
    const Wrapper wrapper = accepted(R"({"time":0,"event_type":")" + std::string(kEventTags[i]) + R"("})");
    EXPECT_EQ(static_cast<std::size_t>(wrapper.event.variant), i) << kEventTags[i];
  }
}

// Both ends must come out exactly, which a detour through a double would not give:
// 9223372036854775807 would be rounded to 9223372036854775808.
TEST(DataInterfaceBodyAccepted, TimeTakesTheWholeSigned64BitRange) {
  EXPECT_EQ(accepted(R"({"time":-9223372036854775808,"event_type":"ui.reset"})").time,
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(accepted(R"({"time":9223372036854775807,"event_type":"ui.reset"})").time,
            std::numeric_limits<std::int64_t>::max());
}

TEST(DataInterfaceBodyAccepted, EventStartWithTrackInEitherForm) {
  // event_data comes before the tag that says how to read it, so the data has to be kept until the
  // tag is known.
  const Wrapper object_form =
      accepted(R"({"event_data":{"type":"qualifying","laps":"12","track":{"id":2,"name":"Oval","length":"12.5"},)"
               R"("event_id":1700000000000},"time":1,"event_type":"event.start"})");
  const auto& start = std::get<EventInfo>(object_form.event.payload);
  EXPECT_EQ(start.type, st::EventType::qualifying);
  EXPECT_EQ(start.duration, std::nullopt);
  EXPECT_EQ(start.laps, "12");
  EXPECT_EQ(start.event_id, 1700000000000);
  EXPECT_EQ(start.track.length, 12.5F);
  EXPECT_EQ(start.track.track_svg, std::nullopt);

  // The elements are type, duration, laps, track and event_id. The track stops after its third
  // element, so length and track_svg may be left off the end, although null is needed for
  // name_short before them.
  const Wrapper array_form =
      accepted(R"({"time":1,"event_type":"event.start","event_data":["practice",30,null,[2,"Oval",null],-1]})");
  const auto& track = std::get<EventInfo>(array_form.event.payload).track;
  EXPECT_EQ(track.id, 2);
  EXPECT_EQ(track.length, std::nullopt);
  EXPECT_EQ(track.track_svg, std::nullopt);
}

TEST(DataInterfaceBodyAccepted, TrackLengthText) {
  // The text goes in as raw JSON in the fourth place, which is the length, so a caller passes its
  // own quotes or a bare null.
  const auto length = [](const std::string& text) {
    return std::get<TrackInfo>(
               accepted(R"({"time":1,"event_type":"util.set_active_track","event_data":[1,"T",null,)" + text + "]}")
                   .event.payload)
        .length;
  };
  // Lengths are sent as text and read as float. -.5e1 is -0.5 times 10, so -5; 1e39 lies beyond
  // the largest float, about 3.4e38, and becomes infinity instead of being refused.
  EXPECT_EQ(length(R"("12.5")"), 12.5F);
  EXPECT_EQ(length(R"("-.5e1")"), -5.0F);
  EXPECT_EQ(length(R"("1e39")"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(length(R"("-INFINITY")"), -std::numeric_limits<float>::infinity());
  // NaN is unequal to itself, so it needs isnan; value_or(0) makes a missing length fail the
  // check.
  EXPECT_TRUE(std::isnan(length(R"("nan")").value_or(0)));
  EXPECT_EQ(length("null"), std::nullopt);
}

TEST(DataInterfaceBodyAccepted, StatusChangeMembersAreAllOptional) {
  // Returns the decoded change by value, so the cases can compare whole structs and a member set
  // by mistake shows up as well.
  const auto change = [](const std::string& data) {
    return std::get<EventStatusChange>(
        accepted(R"({"time":1,"event_type":"event.change_status","event_data":)" + data + "}").event.payload);
  };
  EXPECT_EQ(change("{}"), EventStatusChange{});
  EXPECT_EQ(change(R"({"old":"running","new":{"suspended":null},"event_id":9})"),
            (EventStatusChange{st::EventStatus::running, st::EventStatus::suspended, 9}));
  // By position all three elements are present, as the array form does not let any be left off
  // here, even though each may be null.
  EXPECT_EQ(change(R"([null,"ended",null])"), (EventStatusChange{std::nullopt, st::EventStatus::ended, std::nullopt}));
}

TEST(DataInterfaceBodyAccepted, RaceResultKeepsTheLastOfARepeatedKey) {
  const auto result = [](const std::string& data) {
    return std::get<RaceResult>(
        accepted(R"({"time":1,"event_type":"event.end","event_data":)" + data + "}").event.payload);
  };
  EXPECT_EQ(result("{}"), RaceResult{});
  // Keys are free text here, so a repeated one replaces the earlier value: "1" ends as Tom. In the
  // bodies with fixed members a repeated member is refused instead.
  EXPECT_EQ(result(R"({"1":"Max","2":"Eva","1":"Tom"})"), (RaceResult{{"1", "Tom"}, {"2", "Eva"}}));
}

// Changes the copies and then looks at the decoded lap again, which would show a change if a copy
// shared its text with the original.
TEST(DataInterfaceBodyAccepted, CopiesOfDriverAndCarShareNothing) {
  const Wrapper wrapper = accepted(lap_update(kDriverObject, kCarObject));
  const auto& lap = std::get<LapUpdate>(wrapper.event.payload);
  DriverInfo driver = lap.driver_data;
  CarInfo car = lap.car_data;
  driver.name += "!";
  car.name.clear();
  EXPECT_EQ(lap.driver_data.name, "Max \xC3\x89");
  EXPECT_EQ(lap.car_data.name, "GT3");
}

}  // namespace
