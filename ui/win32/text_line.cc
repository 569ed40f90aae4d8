#include "ui/win32/text_line.h"

#include "hid/win32/wide_text.h"
#include "ui/common/line_fit.h"

namespace gps {
namespace {

constexpr UINT kLineFormat = DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX;

int WidthOf(HDC dc, const std::wstring& text) {
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size.cx;
}

// The text as the line shows it in `width` pixels of `dc` (its font
// selected).
std::wstring FittedText(HDC dc, int width, const std::wstring& text, const std::wstring& keep) {
  if (WidthOf(dc, text) <= width) return text;
  // What is left out is decided with the other dialogs; only the measure is
  // this font's.
  return WideFromUtf8(FittedLine(Utf8FromWide(text), Utf8FromWide(keep),
                                 [&](const std::string& line) {
                                   return WidthOf(dc, WideFromUtf8(line)) <= width;
                                 }));
}

}  // namespace

void DrawTextLine(HDC dc, const RECT& place, HFONT font, const std::wstring& text,
                  COLORREF colour, const std::wstring& keep) {
  RECT area = place;
  FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  const std::wstring shown = FittedText(dc, place.right - place.left, text, keep);
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &area, kLineFormat | DT_END_ELLIPSIS);
  if (oldFont) SelectObject(dc, oldFont);
}

}  // namespace gps
