// Every entity module of the data model.
#pragma once

#include "velmora_db/entity/cars.hpp"
#include "velmora_db/entity/driver_best.hpp"
#include "velmora_db/entity/driver_car.hpp"
#include "velmora_db/entity/drivers.hpp"
#include "velmora_db/entity/event_best.hpp"
#include "velmora_db/entity/event_state_history.hpp"
#include "velmora_db/entity/events.hpp"
#include "velmora_db/entity/laps.hpp"
#include "velmora_db/entity/registry.hpp"
#include "velmora_db/entity/seasons.hpp"
#include "velmora_db/entity/track_best.hpp"
#include "velmora_db/entity/tracks.hpp"
