/*
 * Reports whether the system's high contrast mode is on; a failed query reads as off.
 */
#include "ui/win32/high_contrast.h"

#include <windows.h>

namespace gps {

bool HighContrastOn() {
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

}  // namespace gps
