#include "ui/common/station_rule.h"

#include <utility>

namespace gps {
namespace {

constexpr const char* kWaitForJob =
    "the job of the device that was here is still ending; this may be that device back";
constexpr const char* kWaitForEmptyBus =
    "it cannot be told from the device just updated; unplug every device, then plug this one "
    "in again";

}  // namespace

StationRule::StationRule(std::function<Clock::time_point()> now,
                         std::chrono::milliseconds returnBound)
    : now_(std::move(now)), bound_(returnBound) {}

// The same device, as far as the rule can tell: the same serial number (or
// none twice), at the same place where both places are known.
bool StationRule::SameDevice(const Device& a, const Device& b) const {
  if (a.serial != b.serial) return false;
  return a.place.empty() || b.place.empty() || a.place == b.place;
}

std::vector<StationRule::Answer> StationRule::Arrived(const Device& device) {
  Expire();
  if (attached_.count(device.key)) return {};
  // One place holds one device: one still listed there has left, whether
  // its leaving was seen or not.
  if (!device.place.empty()) {
    std::vector<std::string> gone;
    for (const auto& [key, attached] : attached_)
      if (attached.device.place == device.place) gone.push_back(key);
    for (const std::string& key : gone) Forget(key);
  }
  // A device that comes back while the job of the device it may be has not
  // ended yet is decided once that job has ended: whether the job reached
  // the restart tells a return from a new plug-in.
  for (const auto& [key, job] : jobs_) {
    const bool jobDeviceLeft = key == device.key || !attached_.count(key);
    if (jobDeviceLeft && SameDevice(job, device)) {
      attached_[device.key] = {device, false};
      deferred_.emplace(key, device);
      return {{device.key, Decision::Wait, kWaitForJob}};
    }
  }
  attached_[device.key] = {device, false};
  return Decide(device);
}

std::vector<StationRule::Answer> StationRule::Decide(const Device& device) {
  // Back from its restart: the expected device at its own place first, then
  // one whose place is not known.
  auto match = expected_.end();
  for (auto it = expected_.begin(); it != expected_.end(); ++it) {
    if (!it->away || !SameDevice(it->device, device)) continue;
    if (!device.place.empty() && it->device.place == device.place) {
      match = it;
      break;
    }
    if (match == expected_.end()) match = it;
  }
  if (match != expected_.end()) {
    expected_.erase(match);
    if (device.place.empty()) needEmpty_ = true;
    return {{device.key, Decision::Returning, {}}};
  }
  if (device.place.empty() && needEmpty_ && attached_.size() > 1)
    return {{device.key, Decision::Wait, kWaitForEmptyBus}};
  attached_[device.key].job = true;
  jobs_[device.key] = device;
  return {{device.key, Decision::StartJob, {}}};
}

void StationRule::Left(const std::string& key) {
  Expire();
  Forget(key);
}

void StationRule::Forget(const std::string& key) {
  if (!attached_.erase(key)) return;
  for (Expected& expected : expected_) {
    if (!expected.away && expected.device.key == key) {
      expected.away = true;
      expected.leftAt = now_();
    }
  }
  for (auto it = deferred_.begin(); it != deferred_.end();)
    it = it->second.key == key ? deferred_.erase(it) : std::next(it);
  if (attached_.empty()) needEmpty_ = false;
}

std::vector<StationRule::Answer> StationRule::Ended(const std::string& key, bool reachedRestart) {
  Expire();
  std::vector<Answer> answers;
  const auto job = jobs_.find(key);
  if (job == jobs_.end()) return answers;
  const Device device = job->second;
  jobs_.erase(job);
  // Under its key, the job's device itself, unless it left and what is
  // attached there now is an arrival that waited on this job.
  bool rearrived = false;
  for (auto [it, end] = deferred_.equal_range(key); it != end; ++it)
    rearrived = rearrived || it->second.key == key;
  const auto attached = attached_.find(key);
  const bool present = attached != attached_.end() && !rearrived;
  if (reachedRestart) {
    Expected expected{device, !present, now_()};
    expected_.push_back(expected);
    if (device.place.empty() && present) needEmpty_ = true;
  }
  if (present) {
    attached->second.job = false;
    answers.push_back(
        {key, reachedRestart ? Decision::Done : Decision::LeftAlone, {}});
  }
  // The arrivals that waited on this job are decided now.
  std::vector<Device> waiting;
  for (auto [it, end] = deferred_.equal_range(key); it != end;) {
    waiting.push_back(it->second);
    it = deferred_.erase(it);
  }
  for (const Device& arrival : waiting) {
    if (!attached_.count(arrival.key)) continue;
    for (Answer& answer : Decide(arrival)) answers.push_back(std::move(answer));
  }
  return answers;
}

void StationRule::Expire() {
  const Clock::time_point now = now_();
  expected_.remove_if(
      [&](const Expected& expected) { return expected.away && now - expected.leftAt > bound_; });
}

std::size_t StationRule::AwaitedReturns() {
  Expire();
  return expected_.size();
}

}  // namespace gps
