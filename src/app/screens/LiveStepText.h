#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// The texts of a live step row, read from a step's title ("3. Search mail") and detail
// ("Searching Gmail · 1.2s").

// The number before the title's first full stop, in plain decimal ("07" reads 7, "+4" reads 4),
// or "·" when there is none or it does not fit a signed 64-bit integer.
std::string stepIndex(std::string_view title);

// The title after its number ("Search mail"), trimmed; a title without a number, or with nothing
// after the full stop, is returned as written.
std::string strippedTitle(std::string_view title);

// The last "·"-separated piece of the detail, trimmed ("1.2s"), or "—" when that piece is empty.
std::string durationLabel(std::string_view detail);

}  // namespace vantrel
