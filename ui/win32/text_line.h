// The dialog's lines of text under the bar, drawn by the dialog itself: one
// line each, whatever the system's static control would do with a text too
// long for its place.
#pragma once

#include <windows.h>

#include <string>

namespace gps {

// Draws `text` on one line in `place` of `dc`, in `colour` on the dialog's
// background, shortened as every dialog shortens a line too long for its
// place (ui/common/line_fit.h): `keep` is the part that loses its middle
// first.
void DrawTextLine(HDC dc, const RECT& place, HFONT font, const std::wstring& text,
                  COLORREF colour, const std::wstring& keep = {});

}  // namespace gps
