/*
 * Formats the job record's JSON lines and names the jobs. StartedLine and RecordLine both begin
 * with Opening's shared fields and end with the program's name. RecordLine adds the end time,
 * outcome, status, last text and report count. Times come from LocalIsoTime, which works out the
 * zone's offset at that moment and hands it to IsoTime. JobIds pairs one random tag per run with a
 * counter.
 */
#include "ui/cli/job_record.h"

#include <cstdio>
#include <ctime>
#include <random>

#include "res/version.h"
#include "text/json_string.h"
#include "ui/cli/cli_options.h"

namespace gps {
namespace {

// Uses the reentrant conversions and reports failure as false, whichever platform's form is used.
bool ToTm(std::time_t t, bool local, std::tm& out) {
#ifdef _WIN32
  return (local ? localtime_s(&out, &t) : gmtime_s(&out, &t)) == 0;
#else
  return (local ? localtime_r(&t, &out) : gmtime_r(&t, &out)) != nullptr;
#endif
}

}  // namespace

std::string IsoTime(std::chrono::system_clock::time_point time, int offsetMinutes) {
  using namespace std::chrono;
  const auto millis = duration_cast<milliseconds>(time.time_since_epoch()).count();
  // Whole seconds rounded down, so that a time before 1970 keeps its
  // milliseconds positive.
  int64_t seconds = millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
  // For -1500 ms, seconds is -2 and fraction is 500, so the printed milliseconds never go
  // negative.
  const auto fraction = static_cast<int>(millis - seconds * 1000);
  // The offset is added before the UTC breakdown, so the fields read as local wall time. With +480
  // minutes, 04:10 becomes 12:10.
  seconds += int64_t{offsetMinutes} * 60;
  const std::time_t local = static_cast<std::time_t>(seconds);
  std::tm fields{};
  // A time the system cannot break down yields an empty string.
  if (!ToTm(local, false, fields)) return "";
  // The sign is printed on its own and the magnitude is split: -210 gives "-03:30".
  const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour,
                fields.tm_min, fields.tm_sec, fraction, offsetMinutes < 0 ? '-' : '+',
                offset / 60, offset % 60);
  return text;
}

std::string LocalIsoTime(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  // When the local conversion fails, the time is written as UTC with +00:00.
  if (!ToTm(t, true, local)) return IsoTime(time, 0);
  // The local fields read as if they were UTC, less the time itself: the
  // zone's offset at that moment, summer time included.
  using namespace std::chrono;
  const sys_days date{year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                     static_cast<unsigned>(local.tm_mday)};
  const int64_t asUtc = int64_t{date.time_since_epoch().count()} * 86400 + local.tm_hour * 3600 +
                        local.tm_min * 60 + local.tm_sec;
  // A local 12:10:12 for a UTC 04:10:12 differs by 28800 s, which gives an offset of 480 minutes.
  return IsoTime(time, static_cast<int>((asUtc - static_cast<int64_t>(t)) / 60));
}

// Success is checked first, so a stop after success does not change it. A stop then overrides any
// failure status, and statuses not listed give "failed".
std::string_view OutcomeName(int status, bool stopped) {
  if (status == kExitSuccess) return "succeeded";
  if (stopped) return "stopped";
  switch (status) {
    case kExitErase: return "erase_failed";
    case kExitWrite: return "write_failed";
    case kExitRestart: return "restart_failed";
    case kExitNoPermission: return "no_permission";
    case kExitBusy: return "busy";
    case kExitCannotOpen: return "cannot_open";
    case kExitNoDevice: return "no_device";
    case kExitWrongFirmware: return "wrong_firmware";
    case kExitWaitTimedOut: return "wait_timed_out";
    default: return "failed";
  }
}

namespace {

// What both lines of a job begin with.
std::string Opening(const DeviceResult& job, const RecordedImage& image, std::string_view event) {
  // Strings go through JsonString, while size is written as a bare number.
  std::string line = "{\"job\":" + JsonString(job.jobId);
  line += ",\"event\":" + JsonString(event);
  line += ",\"serial\":" + JsonString(job.serial);
  line += ",\"path\":" + JsonString(job.path);
  line += ",\"image\":" + JsonString(image.name);
  line += ",\"size\":" + std::to_string(image.size);
  line += ",\"sha256\":" + JsonString(image.sha256);
  line += ",\"start\":" + JsonString(LocalIsoTime(job.started));
  return line;
}

constexpr const char* kProgram = "gps-update-cli " GPS_VERSION;

}  // namespace

std::string StartedLine(const DeviceResult& job, const RecordedImage& image) {
  // No line feed is added here.
  return Opening(job, image, "started") + ",\"program\":" + JsonString(kProgram) + "}";
}

std::string RecordLine(const DeviceResult& job, const RecordedImage& image) {
  std::string line = Opening(job, image, "ended");
  line += ",\"end\":" + JsonString(LocalIsoTime(job.ended));
  line += ",\"outcome\":" + JsonString(OutcomeName(job.status, job.stoppedByUser));
  line += ",\"status\":" + std::to_string(job.status);
  line += ",\"last_text\":" + JsonString(job.lastText);
  line += ",\"reports\":" + std::to_string(job.reportsSent);
  line += ",\"program\":" + JsonString(kProgram);
  return line + "}";
}

JobIds::JobIds() {
  std::random_device random;
  char tag[16];
  // The random value is printed as eight hexadecimal digits, zero-padded, which fits in the
  // 16-byte buffer.
  std::snprintf(tag, sizeof tag, "%08x", static_cast<unsigned>(random()));
  run_ = tag;
}

// The counter starts at 1: the first id ends "-1" and the next "-2".
std::string JobIds::Next() { return run_ + "-" + std::to_string(next_++); }

}  // namespace gps
