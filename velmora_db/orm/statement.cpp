/*
 * Builds SQL text with its values held beside it, and combines row conditions into larger ones.
 * Each parameter is a one-character mark in the text, and the nth mark belongs to the nth value;
 * pieces can therefore be joined freely, and finish() turns the marks into $1, $2 and so on. A
 * Condition wraps such text with its outermost operator, which decides where parentheses go.
 */
#include "velmora_db/orm/statement.hpp"

namespace velmora_db::orm {
namespace {
// Marks the place of a parameter until the statement is numbered. Never part
// of an identifier or keyword that the frame writes.
constexpr char kParameterMark = '\x1f';
}  // namespace

std::string quote(std::string_view identifier) {
  std::string quoted;
  quoted.reserve(identifier.size() + 2);
  quoted.push_back('"');
  for (char c : identifier) {
    // Doubling keeps the quote inside the identifier: a"b becomes "a""b".
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string qualified(std::string_view table, std::string_view column) { return quote(table) + "." + quote(column); }

SqlText& SqlText::operator<<(std::string_view text) {
  text_.append(text);
  return *this;
}

SqlText& SqlText::bind(pg::Value value) {
  text_.push_back(kParameterMark);
  params_.push_back(std::move(value));
  return *this;
}

SqlText& SqlText::append(SqlText other) {
  // Text and values are both added at the end, which keeps marks and values in step.
  text_.append(other.text_);
  params_.insert(params_.end(), std::make_move_iterator(other.params_.begin()),
                 std::make_move_iterator(other.params_.end()));
  return *this;
}

Statement SqlText::finish() && {
  Statement statement;
  // A mark grows from one character to at most three up to $99, so the text rarely needs to
  // reallocate.
  statement.sql.reserve(text_.size() + 2 * params_.size());
  std::size_t number = 0;
  for (char c : text_) {
    if (c == kParameterMark) {
      statement.sql.push_back('$');
      statement.sql.append(std::to_string(++number));
    } else {
      statement.sql.push_back(c);
    }
  }
  statement.params = std::move(params_);
  return statement;
}

Condition Condition::term(SqlText text) { return Condition(Shape::term, std::move(text)); }

SqlText Condition::text() const& { return Condition(*this).text(); }

SqlText Condition::text() && {
  if (shape_ == Shape::always) {
    SqlText always;
    always << "TRUE";
    return always;
  }
  return std::move(text_);
}

// An operand keeps its own parentheses-free form when it is a term or joined
// by the same operator as its parent.
SqlText Condition::operand_for(Shape parent) && {
  // Under AND, a OR b becomes (a OR b), while a AND b joins as it is. The operators return early
  // for an always-true operand, so none arrives here.
  if (shape_ == Shape::term || shape_ == parent) return std::move(text_);
  SqlText wrapped;
  wrapped << "(";
  wrapped.append(std::move(text_));
  wrapped << ")";
  return wrapped;
}

Condition Condition::combine(Condition left, Condition right, Shape shape, std::string_view joiner) {
  SqlText text = std::move(left).operand_for(shape);
  text << joiner;
  text.append(std::move(right).operand_for(shape));
  return Condition(shape, std::move(text));
}

Condition operator&&(Condition left, Condition right) {
  // TRUE is neutral for AND, so the other side is returned unchanged.
  if (left.always_true()) return right;
  if (right.always_true()) return left;
  return Condition::combine(std::move(left), std::move(right), Condition::Shape::conjunction, " AND ");
}

Condition operator||(Condition left, Condition right) {
  // TRUE decides an OR, so the other side is dropped with its values. A default condition is thus
  // no starting point for a chain of ORs.
  if (left.always_true()) return left;
  if (right.always_true()) return right;
  return Condition::combine(std::move(left), std::move(right), Condition::Shape::disjunction, " OR ");
}

Condition operator!(Condition condition) {
  SqlText text;
  if (condition.always_true()) {
    // No shape stands for "never", so this is an ordinary term.
    text << "FALSE";
    return Condition::term(std::move(text));
  }
  text << "NOT (";
  text.append(std::move(condition).text_);
  text << ")";
  return Condition::term(std::move(text));
}

}  // namespace velmora_db::orm
