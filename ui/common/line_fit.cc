#include "ui/common/line_fit.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace gps {
namespace {

constexpr std::string_view kEllipsis = "…";
// Fewer characters of the part than this say nothing of it: the line loses
// its end instead.
constexpr std::size_t kFewestKept = 4;

// The byte offset of each character's start in `text`, and its length last:
// an invalid byte counts as a character of its own.
std::vector<std::size_t> CharacterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < text.size();) {
    starts.push_back(at);
    const std::size_t length = DecodeUtf8(text.substr(at)).length;
    at += length == 0 ? 1 : length;
  }
  starts.push_back(text.size());
  return starts;
}

// The largest n in [0, most] for which `fits(n)` holds, given that it holds
// for every smaller n once it holds for one; -1 when none does.
template <typename Fits>
long LargestFitting(std::size_t most, const Fits& fits) {
  long low = -1;
  long high = static_cast<long>(most);
  while (low < high) {
    const long mid = (low + high + 1) / 2;
    if (fits(static_cast<std::size_t>(mid))) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return low;
}

}  // namespace

std::string FittedLine(const std::string& text, const std::string& keep, const FitsLine& fits) {
  if (text.empty() || fits(text)) return text;
  const std::size_t at = keep.empty() ? std::string::npos : text.find(keep);
  if (at != std::string::npos) {
    const std::string_view part = std::string_view(text).substr(at, keep.size());
    const std::vector<std::size_t> starts = CharacterStarts(part);
    const std::size_t characters = starts.size() - 1;
    // The part with `kept` of its characters, half before the cut and half
    // after it.
    const auto cut = [&](std::size_t kept) {
      const std::size_t head = (kept + 1) / 2;
      const std::size_t tail = kept - head;
      std::string line = text.substr(0, at + starts[head]);
      line += kEllipsis;
      line += text.substr(at + starts[characters - tail]);
      return line;
    };
    if (characters > 0) {
      const long kept = LargestFitting(characters - 1, [&](std::size_t n) { return fits(cut(n)); });
      if (kept >= static_cast<long>(kFewestKept)) return cut(static_cast<std::size_t>(kept));
    }
  }
  const std::vector<std::size_t> starts = CharacterStarts(text);
  const auto head = [&](std::size_t kept) {
    return text.substr(0, starts[kept]) + std::string(kEllipsis);
  };
  const long kept = LargestFitting(starts.size() - 2, [&](std::size_t n) { return fits(head(n)); });
  return kept < 0 ? std::string(kEllipsis) : head(static_cast<std::size_t>(kept));
}

}  // namespace gps
