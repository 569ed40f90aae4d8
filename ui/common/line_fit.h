// How the dialogs shorten a line of text too long for its place, the same in
// every toolkit: each measures the text in its own font, and this decides
// what is left out. The model names the part of the line that may lose its
// middle (DialogView::lineCut): a file's name before its size and date, the
// folders after a missing file's name. What stands around that part stays
// readable; only when the part is down to a few characters and the line
// still does not fit does the line lose its end instead.
#pragma once

#include <functional>
#include <string>

namespace gps {

// Says whether a candidate text fits the line's width.
using FitsLine = std::function<bool(const std::string& text)>;

// `text` (UTF-8) as a line of that width shows it: whole when it fits; else
// with the middle of `keep` (its first occurrence in `text`) replaced by
// "…", keeping as many of its characters as fit, at least four; else cut at
// its end with "…"; "…" alone when nothing else fits. Never splits a
// character.
std::string FittedLine(const std::string& text, const std::string& keep, const FitsLine& fits);

}  // namespace gps
