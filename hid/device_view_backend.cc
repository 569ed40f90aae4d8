/*
 * Filters another backend's interfaces through a rule. Every query first checks that the interface
 * carries the device's vendor and product, then asks the rule, which gets the serial lookup only
 * as a callable to run if needed. Enumeration, attributes, serial, place and open all share this
 * check, so an interface outside the view looks absent; calls on an opened handle pass through
 * ForwardingBackend unchanged.
 */
#include "hid/device_view_backend.h"

#include <utility>

#include "hid/attached_devices.h"
#include "hid/device_match.h"
#include "hid/hid_device.h"

namespace gps {

DeviceViewBackend::DeviceViewBackend(HidBackend& inner, Rule shows)
    : ForwardingBackend(inner), shows_(std::move(shows)) {}

DeviceViewBackend::Rule DeviceViewBackend::Pinned(std::string path, std::string serial) {
  return [path = std::move(path), serial = std::move(serial)](const std::string& p,
                                                              const Serial& serialOf) {
    // With no known serial the path alone decides; otherwise the serial is asked again each time,
    // so another device that takes over the path drops out of the view.
    return p == path && (serial.empty() || serialOf() == serial);
  };
}

DeviceViewBackend::Rule DeviceViewBackend::Named(std::string id) {
  return [id = std::move(id)](const std::string& p, const Serial& serialOf) {
    // Thanks to ||, the serial is asked only when the path is not `id`.
    return p == id || serialOf() == id;
  };
}

bool DeviceViewBackend::Shows(const std::string& path) {
  // The vendor and product check comes first, so neither the rule nor a serial query ever reaches
  // another maker's device.
  return IsDevice(inner().QueryAttributes(path), HID_VENDOR_ID, HID_PRODUCT_ID) &&
         shows_(path, [&] { return inner().QuerySerial(path); });
}

std::vector<std::string> DeviceViewBackend::EnumerateInterfaces() {
  std::vector<std::string> shown;
  for (std::string& path : inner().EnumerateInterfaces())
    if (Shows(path)) shown.push_back(std::move(path));
  return shown;
}

std::optional<HidAttributes> DeviceViewBackend::QueryAttributes(const std::string& path) {
  if (!Shows(path)) return std::nullopt;
  return inner().QueryAttributes(path);
}

std::string DeviceViewBackend::QuerySerial(const std::string& path) {
  return Shows(path) ? inner().QuerySerial(path) : std::string();
}

std::string DeviceViewBackend::QueryPlace(const std::string& path) {
  return Shows(path) ? inner().QueryPlace(path) : std::string();
}

// An interface outside the view is, for this job, not on the bus.
HidOpenResult DeviceViewBackend::OpenData(const std::string& path, HidAccess access) {
  if (!Shows(path)) return {kInvalidHidHandle, HidOpenError::Gone};
  return inner().OpenData(path, access);
}

std::optional<DeviceViewBackend> FirstDeviceView(HidBackend& bus) {
  const std::vector<AttachedDevice> devices = AttachedDevices(bus);
  if (devices.empty()) return std::nullopt;
  // The first device is the first in the platform's enumeration order.
  return std::optional<DeviceViewBackend>(
      std::in_place, bus, DeviceViewBackend::Pinned(devices[0].path, devices[0].serial));
}

}  // namespace gps
