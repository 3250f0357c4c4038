#include "velmora_backend/failure_texts.hpp"

namespace failure_texts {

std::string cause_of(const platform::pg::Error& error) {
  if (error.sqlstate().empty()) return error.what();
  return "SQLSTATE " + error.sqlstate() + ": " + error.what();
}

}  // namespace failure_texts
