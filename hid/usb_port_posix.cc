#include "hid/usb_port_posix.h"

#include <system_error>

namespace gps {
namespace {

// A USB device's own name in sysfs: the bus number, '-', then the port at
// each hub from the root ("1-1.2"). Its interfaces add ":config.interface"
// ("1-1.2:1.0"), and the root hub is "usb1": neither is a place.
bool IsUsbPortName(const std::string& name) {
  const auto dash = name.find('-');
  if (dash == std::string::npos || dash == 0) return false;
  const std::string bus = name.substr(0, dash), ports = name.substr(dash + 1);
  if (bus.find_first_not_of("0123456789") != std::string::npos) return false;
  if (ports.empty() || ports.find_first_not_of("0123456789.") != std::string::npos) return false;
  return ports.front() != '.' && ports.back() != '.';
}

}  // namespace

std::string UsbPortOfHidraw(const std::string& node, const std::filesystem::path& sys) {
  const std::string name = std::filesystem::path(node).filename().string();
  if (name.rfind("hidraw", 0) != 0) return {};
  // The node's device is the HID device; the USB device is an ancestor of
  // it in the resolved path: .../usb1/1-1/1-1.2/1-1.2:1.0/0003:0416:B500.0001
  std::error_code error;
  const std::filesystem::path device =
      std::filesystem::canonical(sys / "class" / "hidraw" / name / "device", error);
  if (error) return {};
  for (std::filesystem::path at = device; at.has_relative_path(); at = at.parent_path()) {
    const std::string part = at.filename().string();
    if (IsUsbPortName(part)) return part;
  }
  return {};
}

}  // namespace gps
