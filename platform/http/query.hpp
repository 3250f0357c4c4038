// Splitting of a query string into its decoded key-value pairs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The pairs of a raw query string (without '?'), in order: split at every
// '&' (empty pieces skipped), each piece at its first '=' (none: empty
// value); key and value form-decoded ('+' is a space, '%' with two hex
// digits that byte, any other '%' kept), and the bytes read as UTF-8 with
// every invalid sequence replaced by U+FFFD.
QueryPairs split_query(std::string_view query);

// Form-decodes one key or value as split_query does.
std::string form_decode(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD (one per maximal invalid
// subpart, as the Unicode standard recommends).
std::string valid_utf8(std::string_view bytes);

}  // namespace platform::http
