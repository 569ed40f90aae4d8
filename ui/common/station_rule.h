// Which device is which at a service counter, where devices are plugged in
// one after another all day and each one restarts at the end of its update:
// the rule that decides, for every device that arrives, whether it is a new
// plug-in to update, the device of a finished job coming back from its
// restart, or one that cannot be told apart safely and must wait. It knows
// no toolkit and no bus: a front end feeds it the events it sees and acts on
// its answers, and the clock is handed in, so that tests run it on a
// pretend clock.
//
// A device is known by its place on the bus (the USB port it is plugged
// into, where the platform says so) and its serial number (either may be
// unknown). A job that has sent the restart expects its device to leave and
// come back once, within kReturnBound of leaving: that return is never a new
// job, and the device is done ("unplug it") until it leaves again. A device
// at another place is always a new one, whatever its serial number. Where
// the place is unknown, the first arrival with that serial number after the
// finished device left is its return, and the next job starts only once the
// bus has been empty; a device that arrives before then waits.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace gps {

class StationRule {
 public:
  using Clock = std::chrono::steady_clock;
  // A device that left after its restart and comes back later than this is
  // taken for a new plug-in.
  static constexpr std::chrono::seconds kReturnBound{60};

  // A device as the front end sees it arrive.
  struct Device {
    // The front end's own name for this attachment (a path and serial
    // number; the connect event's device), the same for as long as it stays
    // attached and never shared by two at once.
    std::string key;
    std::string place;   // empty: unknown
    std::string serial;  // empty: none
  };

  enum class Decision {
    StartJob,   // a new plug-in: start a job pinned to this device
    Returning,  // the device of a finished job, back from its restart: done
    Done,       // its job has reached the restart: done, unplug it
    LeftAlone,  // its job failed: left alone until it is plugged in again
    Wait,       // not written; `reason` says why
  };
  struct Answer {
    std::string key;
    Decision decision;
    std::string reason;  // for Wait: what the operator does about it
  };

  explicit StationRule(std::function<Clock::time_point()> now,
                       std::chrono::milliseconds returnBound = kReturnBound);

  // A device arrived. A device already known by its key is not answered
  // twice.
  std::vector<Answer> Arrived(const Device& device);
  // The device with `key` left the bus.
  void Left(const std::string& key);
  // The job of `key` ended; `reachedRestart` when it sent the restart (it
  // succeeded, or only the restart report failed after the header was
  // written). Answers for that device, and for any arrival that waited on
  // this job to tell whether it was the device coming back.
  std::vector<Answer> Ended(const std::string& key, bool reachedRestart);

  // The devices that are expected back from their restart, for tests and
  // for the operator's view.
  std::size_t AwaitedReturns();

 private:
  struct Attached {
    Device device;
    bool job = false;  // its job runs
  };
  // A device whose job sent the restart, until it has come back (or the
  // bound after leaving has passed).
  struct Expected {
    Device device;
    bool away = false;
    Clock::time_point leftAt{};
  };

  bool SameDevice(const Device& a, const Device& b) const;
  void Forget(const std::string& key);
  void Expire();
  std::vector<Answer> Decide(const Device& device);

  std::function<Clock::time_point()> now_;
  std::chrono::milliseconds bound_;
  std::map<std::string, Attached> attached_;
  std::map<std::string, Device> jobs_;  // running jobs by key, attached or not
  std::list<Expected> expected_;
  // Arrivals that wait for a running job's end to tell whether they are its
  // device coming back, by the key of that job.
  std::multimap<std::string, Device> deferred_;
  // A device of an unknown place was restarted or came back: until the bus
  // has been empty, no new arrival of an unknown place can be told from it.
  bool needEmpty_ = false;
};

}  // namespace gps
