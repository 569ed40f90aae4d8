// Text as a JSON string, for the run's record and the web page's view.
#pragma once

#include <string>
#include <string_view>

namespace gps {

// `text` as a JSON string, quotes included. Control characters become
// \u00XX, and bytes that are not UTF-8 (a device's serial number may hold
// anything) become U+FFFD each: the result is valid JSON whatever it holds.
std::string JsonString(std::string_view text);

}  // namespace gps
