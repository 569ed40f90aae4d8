/*
 * Serves HID interfaces from in-process objects: the interface list and the open handles live
 * under one mutex, while each transfer only looks its handle up under that lock and then runs
 * without it. A write hands the report to the peer at once. A read pulls the peer's input reports
 * by number, skipping those sent before the handle opened, and sleeps on the stop event until the
 * next report is due or the bound runs out. Close marks the handle closed and drops it from the
 * map.
 */
#include "hid/sim_bus.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "hid/hid_device.h"

namespace gps {
namespace {

using Clock = SimPeer::Clock;

// Rounds up by one because duration_cast truncates, so the wait never ends before `t`: 2.4 ms left
// truncates to 2 and gives 3. A time already past gives 1, never 0.
uint32_t MillisecondsUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now());
  return static_cast<uint32_t>(std::max<int64_t>(1, left.count() + 1));
}

// Waits until `until` or the deadline, whichever is first; returns how the
// transfer ends if it ends there.
std::optional<TransferStatus> WaitUntil(Clock::time_point until, Clock::time_point deadline,
                                        const StopEvent& stop) {
  // A set stop wins over the deadline. A wake at `until` short of the deadline returns nullopt, so
  // the caller looks again.
  if (stop.WaitFor(MillisecondsUntil(std::min(until, deadline)))) return TransferStatus::Stopped;
  if (Clock::now() >= deadline) return TransferStatus::TimedOut;
  return std::nullopt;
}

}  // namespace

// Held through shared_ptr so that a transfer still running keeps it alive after Close erases it
// from handles_. `open` is atomic because Close clears it from another thread while Read loops.
struct SimBus::Handle {
  SimPeer* peer = nullptr;
  HidAccess access = HidAccess::Read;
  std::atomic<bool> open{true};
  Clock::time_point openedAt = Clock::now();
  // This handle's place in the peer's input reports: the number of the next
  // one, and how many of its payload bytes earlier reads took.
  uint64_t next = 0;
  std::size_t offset = 0;
  // Set from Delivery().emptyReads at open; each read that counts it down completes with no
  // payload.
  uint32_t emptyReadsLeft = 0;

  // The next input report for this handle, due or not. Reports sent before
  // the handle was open never reach it.
  std::optional<SimPeer::InputReport> NextReport() {
    // The offset survives only when the report is still the one numbered `next`. On a jump (next
    // 3, the peer answers 5), next becomes 5 and the offset restarts at 0.
    std::optional<SimPeer::InputReport> report = peer->NextInputReport(next);
    while (report && report->sentAt < openedAt) report = peer->NextInputReport(report->number + 1);
    if (report && report->number != next) {
      next = report->number;
      offset = 0;
    }
    return report;
  }
};

SimBus::SimBus() = default;
SimBus::SimBus(SimPeer& device) { AddDevice(device); }
SimBus::~SimBus() = default;

void SimBus::AddInterface(SimInterface interface) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The default makes interfaces at different paths sit at different places.
  if (interface.place.empty()) interface.place = interface.path;
  interfaces_.push_back(std::move(interface));
}

void SimBus::AddDevice(SimPeer& device, std::string path, std::string serial) {
  AddInterface({std::move(path), HID_VENDOR_ID, HID_PRODUCT_ID, true, &device, std::move(serial)});
}

uint64_t SimBus::OpenHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handles_.size();
}

// Callers hold mutex_. An unplugged peer's interface is not found; a foreign one always is.
const SimInterface* SimBus::Find(const std::string& path) const {
  for (const SimInterface& i : interfaces_) {
    if (i.path == path && (!i.peer || i.peer->Plugged())) return &i;
  }
  return nullptr;
}

std::vector<std::string> SimBus::EnumerateInterfaces() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> paths;
  for (const SimInterface& i : interfaces_) {
    if (!i.peer || i.peer->Plugged()) paths.push_back(i.path);
  }
  return paths;
}

std::optional<HidAttributes> SimBus::QueryAttributes(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const SimInterface* i = Find(path);
  if (!i || !i->queryable) return std::nullopt;
  return HidAttributes{i->vendorId, i->productId, 0x0100};
}

std::string SimBus::QuerySerial(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const SimInterface* i = Find(path);
  return i ? i->serial : std::string();
}

std::string SimBus::QueryPlace(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  const SimInterface* i = Find(path);
  return i ? i->place : std::string();
}

void SimBus::SetPlace(const std::string& path, std::string place) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (SimInterface& i : interfaces_)
    if (i.path == path) i.place = std::move(place);
}

HidOpenResult SimBus::OpenData(const std::string& path, HidAccess access) {
  std::lock_guard<std::mutex> lock(mutex_);
  const SimInterface* i = Find(path);
  // A vanished path reports Gone, while a foreign interface is refused as AccessDenied.
  if (!i) return {kInvalidHidHandle, HidOpenError::Gone};
  if (!i->peer) return {kInvalidHidHandle, HidOpenError::AccessDenied};
  const HidOpenError refusal = i->peer->OpenRefusal(access);
  if (refusal != HidOpenError::None) return {kInvalidHidHandle, refusal};
  auto handle = std::make_shared<Handle>();
  handle->peer = i->peer;
  handle->access = access;
  handle->emptyReadsLeft = i->peer->Delivery().emptyReads;
  // Numbers start at 0 and only grow, so none is reused and none collides with kInvalidHidHandle
  // (-1).
  const HidHandle id = nextHandle_++;
  handles_.emplace(id, std::move(handle));
  return {id, HidOpenError::None};
}

TransferResult SimBus::Transfer(HidHandle id, HidDirection direction,
                                uint8_t* buffer, uint32_t length,
                                uint32_t boundMs, const StopEvent& stop) {
  std::shared_ptr<Handle> h;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = handles_.find(id);
    // An unknown handle gets the default result: Failed, 0 bytes.
    if (found == handles_.end()) return {};
    h = found->second;
  }
  const bool read = direction == HidDirection::Read;
  // A closed handle, or a transfer against the handle's access (reading a write handle), fails at
  // once.
  if (!h->open || (h->access == HidAccess::Read) != read) return {};
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs);
  return read ? Read(*h, buffer, length, deadline, stop)
              : Write(*h, buffer, length, deadline, stop);
}

TransferResult SimBus::Write(Handle& h, const uint8_t* buffer, uint32_t length,
                             Clock::time_point deadline, const StopEvent& stop) {
  const SimPeer::WriteAnswer answer = h.peer->TakeOutputReport(buffer, length);
  switch (answer.kind) {
    case SimPeer::WriteAnswer::Kind::Taken:
      return {TransferStatus::Completed, answer.count};
    case SimPeer::WriteAnswer::Kind::Stalled:
      // A stalled write holds the caller until its bound or the stop. A wait that ends early
      // without a stop still counts as TimedOut.
      return {WaitUntil(deadline, deadline, stop).value_or(TransferStatus::TimedOut), 0};
    case SimPeer::WriteAnswer::Kind::Refused:
      break;
  }
  return {};
}

TransferResult SimBus::Read(Handle& h, uint8_t* buffer, uint32_t length,
                            Clock::time_point deadline, const StopEvent& stop) {
  for (;;) {
    // Checked on every pass, so an unplug or a Close from another thread ends a waiting read as
    // Failed at its next wake.
    if (!h.open || !h.peer->Plugged()) return {};
    if (h.emptyReadsLeft > 0) {
      --h.emptyReadsLeft;
      return {TransferStatus::Completed, 0};
    }
    const Clock::time_point now = Clock::now();
    std::optional<SimPeer::InputReport> report = h.NextReport();
    if (report && report->sentAt <= now) {
      // Payload bytes run on from one report into the next, as far as they
      // are due, up to the read's chunk.
      const uint32_t room = std::min<uint32_t>(h.peer->Delivery().chunk,
                                               length > 0 ? length - 1 : 0);
      uint32_t n = 0;
      buffer[0] = 0x00;
      while (n < room && report && report->sentAt <= now) {
        const uint32_t take = std::min<uint32_t>(
            room - n, static_cast<uint32_t>(report->payload.size() - h.offset));
        std::memcpy(buffer + 1 + n, report->payload.data() + h.offset, take);
        n += take;
        h.offset += take;
        if (h.offset == report->payload.size()) {
          h.next = report->number + 1;
          h.offset = 0;
          report = h.NextReport();
        }
      }
      // The count includes the report identifier byte written at buffer[0].
      return {TransferStatus::Completed, n + 1};
    }
    // With nothing due, sleeps until the next report's send time, or to the deadline when none is
    // planned, then loops.
    const Clock::time_point next = report ? report->sentAt : deadline;
    if (auto end = WaitUntil(next, deadline, stop)) return {*end, 0};
  }
}

std::optional<HidReportLengths> SimBus::ReportLengths(HidHandle id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = handles_.find(id);
  if (found == handles_.end()) return std::nullopt;
  // The lengths come from the peer, so both handles of one device report the same.
  return found->second->peer->ReportLengths();
}

void SimBus::Cancel(HidHandle) {
  // Transfers finish inside Transfer: nothing is ever left outstanding.
}

void SimBus::Close(HidHandle id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = handles_.find(id);
  if (found == handles_.end()) return;
  // The Read loop sees this at its next check and fails; the shared_ptr it holds keeps the Handle
  // valid past the erase.
  found->second->open = false;  // a transfer that still runs on it ends
  handles_.erase(found);
}

}  // namespace gps
