// The changeable record used for inserts and updates: one slot per column.
#pragma once

#include <array>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "velmora_db/orm/record.hpp"

namespace velmora_db::orm {

enum class SlotState {
  not_set,    // no value; an insert leaves the column to the database
  unchanged,  // a value as read; inserted, but not written by an update
  set,        // a value to write
};

// A slot's state with its value in the column's kind; a slot without a value
// (not set, or an absent optional) holds the null value of that kind.
struct Slot {
  SlotState state;
  ColumnValue value;
  friend bool operator==(const Slot&, const Slot&) = default;
};

template <class E>
class ActiveModel {
 public:
  using Model = typename E::Model;
  using Column = typename E::Column;
  static constexpr std::size_t size = column_count<Model>;

  // Every slot not set.
  ActiveModel() { states_.fill(SlotState::not_set); }
  // Every slot unchanged, holding the record's values.
  explicit ActiveModel(Model record) : values_(std::move(record)) { states_.fill(SlotState::unchanged); }

  // Sets the slot of a field: am.set(&Model::car, 4).
  template <class T, class V>
  ActiveModel& set(T Model::*field, V&& value) {
    values_.*field = std::forward<V>(value);
    states_[position_of(field)] = SlotState::set;
    return *this;
  }

  // Sets the slot of a column from any value of the column's kind (see
  // make_value); throws std::invalid_argument for another kind.
  template <class V>
  ActiveModel& set(Column column, V&& value) {
    const std::size_t position = static_cast<std::size_t>(column);
    ColumnValue converted = make_value(column_defs<Model>[position].type, std::forward<V>(value));
    visit_field(values_, position, [&](auto& field) { assign_column_value(field, std::move(converted)); });
    states_[position] = SlotState::set;
    return *this;
  }

  ActiveModel& unset(Column column) {
    states_[static_cast<std::size_t>(column)] = SlotState::not_set;
    return *this;
  }

  SlotState state(Column column) const { return state_at(static_cast<std::size_t>(column)); }
  Slot get(Column column) const { return get_at(static_cast<std::size_t>(column)); }
  // As get(), and leaves the slot not set.
  Slot take(Column column) {
    const std::size_t position = static_cast<std::size_t>(column);
    Slot slot{states_[position], visit_field(values_, position, [&](auto& field) {
                if (states_[position] == SlotState::not_set) return null_value(column_defs<Model>[position].type);
                return to_column_value(std::move(field));
              })};
    states_[position] = SlotState::not_set;
    return slot;
  }

  // Position-based access for the frame's statements.
  SlotState state_at(std::size_t position) const { return states_[position]; }
  Slot get_at(std::size_t position) const {
    if (states_[position] == SlotState::not_set)
      return {SlotState::not_set, null_value(column_defs<Model>[position].type)};
    return {states_[position],
            visit_field(values_, position, [](const auto& field) { return to_column_value(field); })};
  }

  // The values held; those of slots not set are meaningless.
  const Model& values() const { return values_; }

 private:
  template <class T>
  static std::size_t position_of(T Model::*field) {
    std::size_t found = size;
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<size>>([&](auto index) {
      constexpr auto pointer = field_at<Model, decltype(index)::value>::pointer;
      if constexpr (std::is_same_v<std::remove_cv_t<decltype(pointer)>, T Model::*>) {
        if (pointer == field) found = index;
      }
    });
    if (found == size) throw std::invalid_argument("not a column field of the record");
    return found;
  }

  Model values_{};
  std::array<SlotState, size> states_;
};

}  // namespace velmora_db::orm
