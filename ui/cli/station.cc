#include "ui/cli/station.h"

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "hid/attached_devices.h"
#include "text/display_name.h"
#include "text/shown_text.h"
#include "ui/cli/cli_options.h"
#include "ui/cli/device_console.h"
#include "ui/common/image_file.h"
#include "ui/common/station_rule.h"

namespace gps {
namespace {

using Clock = std::chrono::steady_clock;

// One attachment: the interface's path, serial number and place. A node
// name that the system hands to the next device (/dev/hidraw3) makes another
// key as soon as the serial number or the place differ.
std::string Key(const AttachedDevice& device) {
  return device.path + '\n' + device.serial + '\n' + device.place;
}

std::string Count(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

class Station {
 public:
  Station(const LoadedImage& image, const StationSettings& settings)
      : image_(image),
        s_(settings),
        console_(settings.out, settings.err, {}, settings.drawBars && !settings.trace,
                 settings.columns, settings.rows),
        rule_([] { return StationRule::Clock::now(); }, settings.restartWindow) {
    job_.bus = settings.backend;
    job_.trace = settings.trace;
    job_.bounds = settings.bounds;
    job_.settleTime = settings.settleTime;
    job_.pollInterval = settings.pollInterval;
  }

  int Run() {
    fileSeen_ = InspectImage(s_.file);
    console_.Line("Station: every device plugged in is updated once. Ctrl+C ends the session.");
    StopEvent neverSet;
    const StopEvent& interrupt = s_.interrupt ? *s_.interrupt : neverSet;
    for (;;) {
      TakeInterrupts();
      Reap();
      if (draining_ && jobs_.empty()) break;
      if (!draining_) {
        Look();
        CheckFile();
      }
      HoldAwake();
      interrupt.WaitFor(static_cast<uint32_t>(s_.pollInterval.count()));
    }
    awake_.reset();
    console_.ClearBars();
    s_.out << Table() << std::flush;
    if (firstFailure_) return firstFailure_->status;
    return recordLost_ ? kExitRecord : kExitSuccess;
  }

 private:
  struct Job {
    AttachedDevice device;
    std::string key;  // the rule's name for its device
    DeviceResult begun;  // its id and start, as its started line has them
    std::size_t slot = 0;
    StopEvent stop;
    std::atomic<bool> done{false};
    DeviceResult result;
    std::thread thread;
  };
  // The first interrupt: no device is taken any more and the running jobs
  // finish. The second: they stop at their next transfer.
  void TakeInterrupts() {
    unsigned count = interrupts_;
    if (s_.interrupt && s_.interrupt->IsSet()) {
      s_.interrupt->Reset();
      if (!s_.interrupts) ++count;
    }
    if (s_.interrupts) count = std::max(count, s_.interrupts());
    interrupts_ = count;
    if (count >= 1 && !draining_) {
      draining_ = true;
      if (!jobs_.empty())
        console_.Line("Station: no further device is taken; the running jobs finish "
                      "(Ctrl+C again stops them).");
    }
    if (count >= 2 && !stopping_) {
      stopping_ = true;
      for (auto& job : jobs_) job->stop.Set();
    }
  }

  // Tells the rule which devices came and went since the last look, and
  // does what it answers.
  void Look() {
    std::map<std::string, AttachedDevice> now;
    for (const AttachedDevice& device : AttachedDevices(Bus())) now.emplace(Key(device), device);
    for (auto it = present_.begin(); it != present_.end();) {
      if (now.count(it->first)) {
        ++it;
        continue;
      }
      rule_.Left(it->first);
      it = present_.erase(it);
    }
    for (const auto& [key, device] : now) {
      if (present_.count(key)) continue;
      present_.emplace(key, device);
      Act(rule_.Arrived({key, device.place, device.serial}));
    }
  }

  // What the rule decided, for each device it named: a job, or a line that
  // tells the operator what the device is waiting for.
  void Act(const std::vector<StationRule::Answer>& answers) {
    for (const StationRule::Answer& answer : answers) {
      const auto present = present_.find(answer.key);
      if (present == present_.end()) continue;
      const AttachedDevice& device = present->second;
      const std::string name = ShownText(device.name);
      switch (answer.decision) {
        case StationRule::Decision::StartJob:
          // After the first Ctrl+C no device is taken; the session ends.
          if (draining_ || !Start(device, answer.key)) rule_.Ended(answer.key, false);
          break;
        case StationRule::Decision::Returning:
          console_.Line(name + ": back on the bus after its restart; done, unplug it.");
          break;
        case StationRule::Decision::Done:
          console_.Line(name + ": done, unplug it.");
          break;
        case StationRule::Decision::LeftAlone:
          console_.Line(name + ": left alone; unplug it, and plug it in again to try again.");
          break;
        case StationRule::Decision::Wait:
          console_.Line(name + ": waiting: " + answer.reason + ".");
          break;
      }
    }
  }

  // Starts the device's job once its started line is in the record: a
  // device whose job the record could not hold is not written.
  bool Start(const AttachedDevice& device, const std::string& key) {
    auto job = std::make_unique<Job>();
    job->device = device;
    job->key = key;
    job->begun.name = ShownText(device.name);
    job->begun.path = device.path;
    job->begun.serial = device.serial;
    job->begun.jobId = ids_.Next();
    job->begun.started = std::chrono::system_clock::now();
    if (s_.record) {
      const std::string line = StartedLine(job->begun, s_.image);
      if (const std::string problem = s_.record->Append(line); !problem.empty()) {
        RecordFailed(problem, line);
        console_.Line(job->begun.name + ": not updated; the record could not hold its job.");
        return false;
      }
    }
    job->slot = console_.Add(ShownText(device.name));
    Job* const started = job.get();
    job->thread = std::thread([this, started] {
      started->result =
          RunDeviceJob(started->device, image_, job_, console_, started->slot, started->stop,
                       stopping_);
      started->done = true;
    });
    jobs_.push_back(std::move(job));
    return true;
  }

  // Jobs that have ended are joined, recorded and counted.
  void Reap() {
    for (auto it = jobs_.begin(); it != jobs_.end();) {
      Job& job = **it;
      if (!job.done) {
        ++it;
        continue;
      }
      job.thread.join();
      DeviceResult result = std::move(job.result);
      result.jobId = job.begun.jobId;
      result.started = job.begun.started;
      Record(job.slot, result);
      console_.Finish(job.slot);
      const std::string key = job.key;
      it = jobs_.erase(it);
      Counted(result);
      // The restart went out when the update succeeded, and when only the
      // restart report failed (the header was written before it): the
      // device is expected back from its restart either way.
      const bool reachedRestart = result.status == kExitSuccess || result.status == kExitRestart;
      Act(rule_.Ended(key, reachedRestart));
    }
  }

  void Record(std::size_t slot, const DeviceResult& result) {
    if (!s_.record) return;
    const std::string line = RecordLine(result, s_.image);
    const std::string problem = s_.record->Append(line);
    if (!problem.empty()) RecordFailed(problem, line, slot);
  }

  // A line the record did not take goes to standard error instead, so that
  // it is not lost; and the station takes no further device, since no one
  // could look up later what was done to it. The running jobs finish.
  void RecordFailed(const std::string& problem, const std::string& line,
                    std::optional<std::size_t> slot = std::nullopt) {
    recordLost_ = true;
    const std::string text = "gps-update-cli: " + ShownText(DisplayName(s_.recordName)) +
                             " could not be written (" + problem + "); its line: " + line;
    if (slot) console_.ErrorLine(*slot, text);
    else console_.ErrorLine(text);
    if (draining_) return;
    draining_ = true;
    console_.Line("Station: the record cannot be written; no further device is taken. " +
                  std::string(jobs_.empty() ? "The session ends."
                                            : "The running jobs finish, then the session ends."));
  }

  void Counted(const DeviceResult& result) {
    if (result.status == kExitSuccess) {
      ++updated_;
    } else {
      ++failed_;
      if (!firstFailure_) firstFailure_ = result;
    }
    rows_.push_back(result);
    if (rows_.size() > s_.tableRows) {
      rows_.pop_front();
      ++dropped_;
    }
    console_.Line("Station: " + std::to_string(updated_) + " updated, " +
                  std::to_string(failed_) + " failed so far.");
    if (s_.jobEnded) s_.jobEnded(result);
  }

  // The image was read once, at the start; a new file on disk is pointed
  // out once, never taken silently halfway through a session.
  void CheckFile() {
    const std::optional<ImageFile> now = InspectImage(s_.file);
    const bool same = now.has_value() == fileSeen_.has_value() &&
                      (!now || (now->size == fileSeen_->size && now->modified == fileSeen_->modified));
    if (same) return;
    fileSeen_ = now;
    s_.err << "gps-update-cli: " << ShownText(DisplayName(s_.file))
           << (now ? " has changed on disk" : " is no longer there")
           << "; the station keeps writing the image it read at the start (SHA-256 "
           << s_.image.sha256 << "). Start the station again to write the new file.\n"
           << std::flush;
  }

  // The system is kept awake while a job runs, not while the counter waits.
  void HoldAwake() {
    if (jobs_.empty()) awake_.reset();
    else if (!awake_ && s_.keepAwake) awake_ = s_.keepAwake();
  }

  std::string Table() const {
    std::string table;
    if (dropped_ > 0) {
      // Appended piece by piece: GCC 12 at -O3 warns falsely about "(" + a
      // string (-Wrestrict).
      table += '(';
      table += Count(dropped_, "earlier job is", "earlier jobs are");
      table += " in the record)\n";
    }
    if (!rows_.empty()) table += ResultRows(std::vector<DeviceResult>(rows_.begin(), rows_.end()));
    const std::size_t jobs = updated_ + failed_;
    if (jobs == 0) {
      table += "Station: no device was updated.\n";
    } else if (failed_ == 0) {
      table += "Station: " + Count(jobs, "job", "jobs") + ", all updated.\n";
    } else {
      table += "Station: " + Count(jobs, "job", "jobs") + ", " + std::to_string(updated_) +
               " updated, " + std::to_string(failed_) + " failed; the exit status is " +
               std::to_string(firstFailure_->status) + ", " + firstFailure_->name +
               "'s, the first failure.\n";
    }
    if (recordLost_)
      table += "Station: lines of the record could not be written; they are above.\n";
    return table;
  }

  HidBackend& Bus() const { return s_.backend ? *s_.backend : PlatformHidBackend(); }

  const LoadedImage& image_;
  const StationSettings& s_;
  DeviceConsole console_;
  DeviceJobSettings job_;
  JobIds ids_;
  StationRule rule_;
  std::map<std::string, AttachedDevice> present_;  // by key: what the last look saw
  std::list<std::unique_ptr<Job>> jobs_;  // running, or ended and not yet reaped
  std::deque<DeviceResult> rows_;
  std::size_t updated_ = 0;
  std::size_t failed_ = 0;
  std::size_t dropped_ = 0;
  std::optional<DeviceResult> firstFailure_;
  bool recordLost_ = false;
  unsigned interrupts_ = 0;
  bool draining_ = false;
  std::atomic<bool> stopping_{false};
  std::unique_ptr<SleepInhibitor> awake_;
  std::optional<ImageFile> fileSeen_;
};

}  // namespace

int RunStation(const LoadedImage& image, const StationSettings& settings) {
  return Station(image, settings).Run();
}

}  // namespace gps
