/*
 * Builds the texts that name a refused JSON value and state what was expected instead. A number
 * read from the input is first turned into a Received, describe() renders that by its kind, and
 * the message builders put the result between fixed words. Floating point and string values go
 * through format_float() and quote_text(), so their spelling is decided in one place. The builders
 * just return strings; throwing is left to fail_data().
 */
#include "platform/json/describe.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace platform::json {

// Fills the one value field that matches the kind and leaves the others at their defaults, so a
// reader of the result must look at kind first.
Received Received::of(const Number& number) {
  Received received;
  switch (number.kind) {
    case Number::Kind::unsigned_integer:
      received.kind = Kind::unsigned_integer;
      received.unsigned_value = number.unsigned_value;
      break;
    case Number::Kind::negative_integer:
      received.kind = Kind::signed_integer;
      received.signed_value = number.negative_value;
      break;
    case Number::Kind::floating:
      received.kind = Kind::floating;
      received.floating_value = number.floating_value;
      break;
  }
  return received;
}

std::string describe(const Received& received) {
  switch (received.kind) {
    case Received::Kind::null:
      return "null";
    case Received::Kind::boolean:
      return received.boolean ? "boolean `true`" : "boolean `false`";
    case Received::Kind::unsigned_integer:
      return "integer `" + std::to_string(received.unsigned_value) + "`";
    case Received::Kind::signed_integer:
      return "integer `" + std::to_string(received.signed_value) + "`";
    case Received::Kind::floating:
      return "floating point `" + format_float(received.floating_value) + "`";
    case Received::Kind::string:
      return "string " + quote_text(received.text);
    case Received::Kind::sequence:
      return "sequence";
    case Received::Kind::map:
      return "map";
  }
  // Reached just when kind holds none of the enumerators, since each case above returns.
  return {};
}

// The digits of the shortest round-trip form are laid out as plain decimals
// while the decimal exponent stays small, else in scientific form.
std::string format_float(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // signbit rather than a comparison with zero, because -0.0 < 0 is false and the sign of negative
  // zero would be lost: -0.0 gives "-0.0".
  std::string out = std::signbit(value) ? "-" : "";
  if (value == 0) return out + "0.0";

  char buffer[64];
  // Without a precision argument to_chars gives the shortest digits that read back as the same
  // value. The sign is already in out, hence fabs.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  if (digits.size() > 1) digits.erase(1, 1);  // the decimal point
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e + 1);
  // from_chars accepts a leading minus but no plus, so the plus of "e+03" has to be stepped over.
  std::from_chars(exponent_text.data() + (exponent_text[0] == '+' ? 1 : 0), exponent_text.data() + exponent_text.size(),
                  exponent);

  const int length = static_cast<int>(digits.size());
  // For 12.5 the scientific form is 1.25e+01, so digits is "125", exponent is 1 and point is 2:
  // two digits stand before the decimal point.
  const int point = exponent + 1;  // digits before the decimal point
  // Whole numbers: 1500 has digits "15" and point 4, so two zeros are filled in and the result is
  // "1500.0". The limit of 16 makes 1e15 the last power of ten written out; 1e16 goes to the
  // scientific branch.
  if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) out += '.' + digits.substr(1);
    // point - 1 is the exponent again, and to_string drops the padding zero and the plus sign:
    // 1.5e-07 becomes "1.5e-7".
    out += 'e' + std::to_string(point - 1);
  }
  return out;
}

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Made unsigned so that bytes from 0x80 up compare correctly below, also where char is signed.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default: {
        // Other control characters, C0 and C1 alike (C1 ones arrive as 0xC2 0x80..0x9F).
        unsigned code = 0;
        if (c < 0x20 || c == 0x7F) {
          code = c;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          code = static_cast<unsigned char>(text[++i]);
        } else {
          out += static_cast<char>(c);
          break;
        }
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\u{%x}", code);
        out += hex;
      }
    }
  }
  out += '"';
  return out;
}

// The key goes between the backquotes as it is, without the escaping that quote_text() applies.
std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string unknown_variant(std::string_view received, std::span<const std::string_view> accepted) {
  std::string out;
  out.append("unknown variant `").append(received).append("`, expected ");
  // Two names are joined by "or" and need no lead-in; from three on the list starts with "one of"
  // and uses commas.
  if (accepted.size() > 2) out.append("one of ");
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (i > 0) out.append(accepted.size() == 2 ? " or " : ", ");
    out.append("`").append(accepted[i]).append("`");
  }
  return out;
}

std::string invalid_type(const Received& received, std::string_view expected) {
  return "invalid type: " + describe(received) + ", expected " + std::string(expected);
}

std::string invalid_value(const Received& received, std::string_view expected) {
  return "invalid value: " + describe(received) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t given, std::string_view expected) {
  return "invalid length " + std::to_string(given) + ", expected " + std::string(expected);
}

// Just a count of exactly 1 takes the singular, so zero gives "0 elements".
std::string struct_with_elements(std::string_view record, std::size_t elements) {
  return "struct " + std::string(record) + " with " + std::to_string(elements) +
         (elements == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t elements) {
  return std::to_string(elements) + (elements == 1 ? " element in sequence" : " elements in sequence");
}

void fail_data(std::string description) { throw ReadFailure(Category::data, std::move(description)); }

}  // namespace platform::json
