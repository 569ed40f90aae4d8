// The record of a station's (or any run's, with --record) device jobs: one
// JSON object per line, two lines per job (one as it starts, one as it
// ends, with the same job id), so that a counter can look up later what was
// done to a customer's device, and a job cut off by a crash or a power cut
// still shows that its device was begun on.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/cli/all_devices.h"

namespace gps {

// The image every job of a run writes, as the record names it.
struct RecordedImage {
  std::string name;    // the file's name as the user gave it, in UTF-8
  uint64_t size = 0;
  std::string sha256;  // 64 hexadecimal digits
};

// The line written as a job starts, without its line feed:
// {"job":…,"event":"started","serial":…,"path":…,"image":…,"size":…,
//  "sha256":…,"start":…,"program":…}
std::string StartedLine(const DeviceResult& job, const RecordedImage& image);

// The job's line as it ends, without its line feed:
// {"job":…,"event":"ended","serial":…,"path":…,"image":…,"size":…,"sha256":…,
//  "start":…,"end":…,"outcome":…,"status":…,"last_text":…,"reports":…,
//  "program":…}
std::string RecordLine(const DeviceResult& job, const RecordedImage& image);

// Names the jobs of one run: a tag drawn at random for the run, then the
// job's number, "5f3a09c2-7", so that runs that share a record (two
// stations on a network folder, the same station on another day) never
// name two jobs alike.
class JobIds {
 public:
  JobIds();
  std::string Next();

 private:
  std::string run_;
  unsigned long long next_ = 1;
};

// A short word for how a job ended: "succeeded", "stopped", "erase_failed", …
std::string_view OutcomeName(int status, bool stopped);

// "2026-12-11T04:30:12.345+08:00": the time in the local zone with its
// offset; `offsetMinutes` is the zone's offset from UTC at that time.
std::string IsoTime(std::chrono::system_clock::time_point time, int offsetMinutes);
// The same in the zone the system is set to.
std::string LocalIsoTime(std::chrono::system_clock::time_point time);

}  // namespace gps
