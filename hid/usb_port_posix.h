// Where a hidraw node's device is plugged in, read from sysfs: the USB port
// path of its USB device ("1-1.2": bus 1, root port 1, hub port 2). The node's
// name (/dev/hidraw3) is handed to whichever device comes next, but the port
// path stays with the socket the cable is in, which is what tells a device
// plugged in again at the same socket from one at another.
#pragma once

#include <filesystem>
#include <string>

namespace gps {

// The port path for `node` (/dev/hidrawN), looked up under `sys` (the
// sysfs mount); empty when the node is not a USB device's or sysfs does not
// say.
std::string UsbPortOfHidraw(const std::string& node,
                            const std::filesystem::path& sys = "/sys");

}  // namespace gps
