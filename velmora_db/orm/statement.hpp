// SQL statements with bound parameters, and the conditions of selects.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velmora_db/orm/types.hpp"

namespace velmora_db::orm {

// One statement ready to run: the SQL text with $1, $2, ... and the values.
struct Statement {
  std::string sql;
  std::vector<pg::Value> params;
};

// "name" with embedded quotes doubled.
std::string quote(std::string_view identifier);
// "table"."column"
std::string qualified(std::string_view table, std::string_view column);

// SQL text under construction: the places of parameters are marked and
// numbered only when the whole statement is finished, so that pieces (a
// condition, a sub-select) can be composed in any order.
class SqlText {
 public:
  SqlText& operator<<(std::string_view text);
  // Appends the place of a parameter and the value bound to it.
  SqlText& bind(pg::Value value);
  SqlText& append(SqlText other);
  bool empty() const { return text_.empty(); }
  Statement finish() &&;

 private:
  std::string text_;
  std::vector<pg::Value> params_;
};

// A condition on the rows of a select. The default condition holds for every
// row (no WHERE clause). Built by the column functions of select.hpp and
// combined with &&, || and !.
class Condition {
 public:
  Condition() = default;
  bool always_true() const { return shape_ == Shape::always; }

  friend Condition operator&&(Condition left, Condition right);
  friend Condition operator||(Condition left, Condition right);
  friend Condition operator!(Condition condition);

  // A single term (comparison, IN, ...).
  static Condition term(SqlText text);
  // The condition as SQL text; TRUE when it always holds.
  SqlText text() const&;
  SqlText text() &&;

 private:
  enum class Shape { always, term, conjunction, disjunction };
  Condition(Shape shape, SqlText text) : shape_(shape), text_(std::move(text)) {}
  static Condition combine(Condition left, Condition right, Shape shape, std::string_view joiner);
  SqlText operand_for(Shape parent) &&;

  Shape shape_ = Shape::always;
  SqlText text_;
};

}  // namespace velmora_db::orm
