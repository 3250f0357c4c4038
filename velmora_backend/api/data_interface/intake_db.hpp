// Database helper of the intake: one unit of writes on one connection (all of
// them or none).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "platform/pg/pg.hpp"
#include "platform/pg/transaction.hpp"
#include "velmora_backend/api/data_interface/branches.hpp"
#include "velmora_backend/api/failure.hpp"

namespace api::data_interface {

// Runs `body(db)` as one transaction: a refusal that the body answers rolls
// the writes back as an exception does. A failed BEGIN or COMMIT ends the
// request with kRecordingFailed.
template <typename Body>
boost::asio::awaitable<IntakeOutcome> all_or_nothing(platform::pg::Connection& db, Body body) {
  try {
    co_return co_await platform::pg::in_transaction(db, std::move(body),
                                                    [](const IntakeOutcome& outcome) { return outcome.ok(); });
  } catch (const platform::pg::Error& error) {
    fail(kRecordingFailed, error);
  }
}

}  // namespace api::data_interface
