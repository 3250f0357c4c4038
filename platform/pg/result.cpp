// Error, Result and the conversions between the text format of the server and
// the values of the system.
#include <libpq-fe.h>

#include <charconv>
#include <limits>
#include <string>

#include "platform/pg/detail.hpp"
#include "platform/pg/pg.hpp"

namespace platform::pg {

namespace {

// Type oids of the columns and parameters the system exchanges.
constexpr unsigned kInt2 = 21;
constexpr unsigned kInt4 = 23;
constexpr unsigned kInt8 = 20;
constexpr unsigned kText = 25;
constexpr unsigned kVarchar = 1043;
constexpr unsigned kBpchar = 1042;
constexpr unsigned kName = 19;
constexpr unsigned kInt2Array = 1005;
constexpr unsigned kInt4Array = 1007;
constexpr unsigned kInt8Array = 1016;

// Width does not matter here: get() takes a column of any of the three integer types for any
// integer T and lets parse_integer judge the value itself.
bool is_integer_type(unsigned oid) { return oid == kInt2 || oid == kInt4 || oid == kInt8; }
bool is_text_type(unsigned oid) { return oid == kText || oid == kVarchar || oid == kBpchar || oid == kName; }
bool is_integer_array_type(unsigned oid) { return oid == kInt2Array || oid == kInt4Array || oid == kInt8Array; }

template <typename T>
constexpr const char* type_name() {
  if constexpr (std::is_same_v<T, std::int16_t>) return "smallint";
  if constexpr (std::is_same_v<T, std::int32_t>) return "integer";
  if constexpr (std::is_same_v<T, std::int64_t>) return "bigint";
  if constexpr (std::is_same_v<T, std::string>) return "text";
  if constexpr (std::is_same_v<T, std::vector<std::int16_t>>) return "smallint[]";
  if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) return "integer[]";
}

// Parses a whole decimal integer; nullopt when the text is not one or the
// value does not fit T.
template <typename T>
std::optional<T> parse_integer(std::string_view text) {
  // from_chars skips no blanks and takes no leading plus sign, so " 7" and "+7" both give nullopt.
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // ec is set when no digits are found or the value is out of range, as for "70000" read as
  // int16_t; the end check refuses leftovers, as in "12a".
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Parses the text form of a one-dimensional integer array, "{1,-2,3}" or "{}".
template <typename T>
std::optional<std::vector<T>> parse_integer_array(std::string_view text) {
  // The size test comes first because front() and back() need a non-empty text, and the substr
  // below drops two characters.
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
  text = text.substr(1, text.size() - 2);
  std::vector<T> values;
  while (!text.empty()) {
    auto comma = text.find(',');
    // Without a comma, substr(0, npos) takes all that is left. "1,-2,3" yields 1, then -2, then 3
    // and the break. An element NULL or a nested "{" fails to parse as an integer, so the whole
    // array is refused.
    auto element = parse_integer<T>(text.substr(0, comma));
    if (!element) return std::nullopt;
    values.push_back(*element);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (text.empty()) return std::nullopt;  // a trailing comma
  }
  return values;
}

// Writes the form parse_integer_array reads: {1, -2} becomes "{1,-2}", an empty vector "{}".
template <typename Integer>
std::string array_text(const std::vector<Integer>& values) {
  std::string text = "{";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(values[i]);
  }
  text += '}';
  return text;
}

}  // namespace

Error::Error(std::string message, std::string sqlstate)
    : std::runtime_error(std::move(message)), sqlstate_(std::move(sqlstate)) {}

// An error without an SQLSTATE counts as a lost connection, as do class 08 (connection
// exceptions), 57P01 (admin shutdown) and 57P02 (crash shutdown).
bool Error::connection_lost() const noexcept {
  return sqlstate_.empty() || sqlstate_.starts_with("08") || sqlstate_ == "57P01" || sqlstate_ == "57P02";
}

// --- Result ---------------------------------------------------------------

Result::Impl::Impl(PGresult* raw) : result(raw), rows(static_cast<std::size_t>(PQntuples(raw))) {
  const int columns = PQnfields(raw);
  types.reserve(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) types.push_back(PQftype(raw, c));
}

// Row and column must be in range: PQgetvalue gives a null pointer otherwise, and it is
// dereferenced at once. The callers check first. The view points into the PGresult, so it must not
// outlive it.
std::optional<std::string_view> Result::Impl::cell(std::size_t row, std::size_t column) const {
  const auto r = static_cast<int>(row);
  const auto c = static_cast<int>(column);
  const char* value = PQgetvalue(get(), r, c);
  // libpq gives NULL as an empty text; only then is it asked which it is.
  if (*value == '\0' && PQgetisnull(get(), r, c) != 0) return std::nullopt;
  return std::string_view(value);
}

// Defaulted here, where Impl is a complete type, because unique_ptr needs that to delete it.
Result::Result() = default;
Result::~Result() = default;
Result::Result(Result&&) noexcept = default;
Result& Result::operator=(Result&&) noexcept = default;
Result::Result(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A default-constructed or moved-from Result has no Impl and counts as zero rows and zero columns,
// so the range checks throw before impl_ is dereferenced.
std::size_t Result::rows() const noexcept { return impl_ ? impl_->rows : 0; }

std::size_t Result::columns() const noexcept { return impl_ ? impl_->types.size() : 0; }

// A linear search with an exact, case-sensitive match; when several columns share a name, the
// first one wins.
std::optional<std::size_t> Result::column(std::string_view name) const {
  for (std::size_t c = 0; c < columns(); ++c) {
    if (column_name(c) == name) return c;
  }
  return std::nullopt;
}

std::string_view Result::column_name(std::size_t column) const {
  check_column(column);
  return PQfname(impl_->get(), static_cast<int>(column));
}

unsigned Result::type(std::size_t column) const {
  check_column(column);
  return impl_->types[column];
}

bool Result::is_null(std::size_t row, std::size_t column) const {
  check_cell(row, column);
  return !impl_->cell(row, column);
}

// Reads a column of any type without conversion. NULL and an empty text both come back empty;
// is_null() tells them apart.
std::string_view Result::text(std::size_t row, std::size_t column) const {
  check_cell(row, column);
  return impl_->cell(row, column).value_or(std::string_view{});
}

// PQcmdTuples gives an empty text for commands that have no row count; that fails to parse and
// becomes 0.
std::uint64_t Result::affected_rows() const {
  if (!impl_) return 0;
  return parse_integer<std::uint64_t>(PQcmdTuples(impl_->get())).value_or(0);
}

void Result::check_column(std::size_t column) const {
  if (column >= columns()) {
    throw std::out_of_range("column " + std::to_string(column) + " of a result with " + std::to_string(columns()));
  }
}

void Result::check_cell(std::size_t row, std::size_t column) const {
  check_column(column);
  if (row >= rows())
    throw std::out_of_range("row " + std::to_string(row) + " of a result with " + std::to_string(rows()));
}

// NULL gives nullopt, while a wrong column type or a value that does not fit throws
// ConversionError, so the two cannot be confused.
template <typename T>
std::optional<T> Result::get(std::size_t row, std::size_t column) const {
  // The checks with their messages stay out of the way of the many reads that pass.
  if (!impl_ || row >= impl_->rows || column >= impl_->types.size()) [[unlikely]]
    check_cell(row, column);
  const std::optional<std::string_view> cell = impl_->cell(row, column);
  if (!cell) return std::nullopt;
  const unsigned oid = impl_->types[column];
  const std::string_view value = *cell;
  // Only builds the exception, such as: column "id" (type oid 25) cannot be read as integer. The
  // callers throw it.
  auto mismatch = [&](std::string_view why) {
    return ConversionError("column \"" + std::string(column_name(column)) + "\" (type oid " + std::to_string(oid) +
                           ") " + std::string(why) + " " + type_name<T>());
  };

  std::optional<T> converted;
  if constexpr (std::is_same_v<T, std::string>) {
    if (!is_text_type(oid)) throw mismatch("cannot be read as");
    converted = std::string(value);
  } else if constexpr (std::is_integral_v<T>) {
    // A bigint column holding 42 can be read as int16_t; one holding 70000 passes this test and
    // fails below, in the conversion.
    if (!is_integer_type(oid)) throw mismatch("cannot be read as");
    converted = parse_integer<T>(value);
  } else {
    if (!is_integer_array_type(oid)) throw mismatch("cannot be read as");
    converted = parse_integer_array<typename T::value_type>(value);
  }
  // NULL has already returned, so an empty optional here means that parsing failed.
  if (!converted) throw mismatch("holds a value that does not fit");
  return converted;
}

// The body of get() is in this source file, so other files can link only against the types
// instantiated here; a new T needs a line here and a branch in type_name.
template std::optional<std::int16_t> Result::get(std::size_t, std::size_t) const;
template std::optional<std::int32_t> Result::get(std::size_t, std::size_t) const;
template std::optional<std::int64_t> Result::get(std::size_t, std::size_t) const;
template std::optional<std::string> Result::get(std::size_t, std::size_t) const;
template std::optional<std::vector<std::int16_t>> Result::get(std::size_t, std::size_t) const;
template std::optional<std::vector<std::int32_t>> Result::get(std::size_t, std::size_t) const;

// --- parameters -----------------------------------------------------------

namespace detail {

// The four vectors run in parallel: index i describes placeholder $i+1.
Parameters::Parameters(std::span<const Value> values) {
  types_.reserve(values.size());
  texts_.reserve(values.size());
  nulls_.reserve(values.size());
  pointers_.reserve(values.size());
  for (const Value& value : values) {
    std::visit([&](const auto& v) { add(v); }, value);
  }
  // The pointers are taken in a second pass, once texts_ is complete: a short string may keep its
  // characters inside the object, so moving it would leave c_str() dangling. A null pointer is how
  // libpq is told NULL, as distinct from an empty text.
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    pointers_.push_back(nulls_[i] ? nullptr : texts_[i].c_str());
  }
}

void Parameters::push(unsigned oid, std::string text, bool null) {
  types_.push_back(oid);
  texts_.push_back(std::move(text));
  nulls_.push_back(null);
}

// Oid 0 leaves the type of the parameter for the server to infer.
void Parameters::add(Null) { push(0, {}, true); }
void Parameters::add(std::int16_t v) { push(kInt2, std::to_string(v)); }
void Parameters::add(std::int32_t v) { push(kInt4, std::to_string(v)); }
void Parameters::add(std::int64_t v) { push(kInt8, std::to_string(v)); }
void Parameters::add(const std::vector<std::int16_t>& v) { push(kInt2Array, array_text(v)); }
void Parameters::add(const std::vector<std::int32_t>& v) { push(kInt4Array, array_text(v)); }

void Parameters::add(const std::string& v) {
  // Text parameters travel as C strings; PostgreSQL text cannot hold a NUL byte anyway.
  if (v.find('\0') != std::string::npos) {
    // texts_ holds the parameters already added, so with two of them the message names $3.
    throw ConversionError("text parameter $" + std::to_string(texts_.size() + 1) + " contains a NUL byte");
  }
  push(kText, v);
}

}  // namespace detail
}  // namespace platform::pg
