// What gps-update-cli shows while it updates several devices at once.
//
// Each status text becomes a line on standard output that starts with its
// device's name ("SN0001: 正在清除..."), and so does each message on standard
// error. On a terminal, standard error also holds one bar per device below
// those lines, redrawn in place, with its step and how far that step is;
// otherwise each device gets a progress line ("SN0001: 步驟 2/2 寫入中 40%")
// as a step begins and at every tenth of it, so that a log shows every job
// moving. The step and its percentage are measured as on every front end,
// and a step's progress shows only after its status text. A job that stops
// on the device says where, as a single update does ("SN0001: 更新停止於步驟
// 2/2 寫入中 40%，共用時 12 秒"). The jobs report from threads of their own
// at the same time: one lock keeps every line whole and the bars below the
// lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/update_reporter.h"
#include "ui/common/update_progress.h"

namespace gps {

class DeviceConsole {
 public:
  // `columns` and `rows`: the terminal's size, 0 where it does not say. Bars
  // are drawn only where every bar line fits one line of the terminal and
  // the bars fit its height; otherwise, as in a log, progress lines.
  DeviceConsole(std::ostream& out, std::ostream& err, const std::vector<std::string>& names,
                bool drawBars, int columns = 0, int rows = 0);
  bool DrawsBars() const { return drawBars_; }
  ~DeviceConsole();
  DeviceConsole(const DeviceConsole&) = delete;
  DeviceConsole& operator=(const DeviceConsole&) = delete;

  // The reporter for the job of device `index` (in the order of `names`).
  UpdateReporter& Reporter(std::size_t index);
  // One line of that device's on standard error, such as a line of its trace.
  void ErrorLine(std::size_t index, std::string_view line);
  // The last status text or message of that device.
  std::string LastText(std::size_t index) const;
  // That device's job begins, on an image of `imageLength` bytes; it has
  // ended (after its last text), and says where it stopped if it failed on
  // the device.
  void JobBegins(std::size_t index, uint32_t imageLength);
  void JobEnded(std::size_t index);
  // Takes the bars off the screen: the jobs have ended.
  void ClearBars();

  // A station's devices come and go: `Add` gives a new device a place (one
  // whose job has ended may be reused), `Finish` takes its bar away when its
  // job has ended, and `Line` is a line of the program's own on standard
  // output, kept above the bars.
  std::size_t Add(const std::string& name);
  void Finish(std::size_t index);
  void Line(std::string_view text);
  // A line of the program's own on standard error, kept above the bars.
  void ErrorLine(std::string_view text);

 private:
  class DeviceReporter;
  struct Device {
    std::string name;
    uint32_t upper = 100;
    uint32_t position = 0;
    UpdateProgress progress;
    bool awaitingStatus = false;  // a step has begun; its status text is not out yet
    int step = 0;                 // what the bar or the last line shows
    int percent = 0;
    int tenthsShown = 0;  // progress lines: the last tenth of this step printed
    std::string lastText;
    bool active = true;  // its job runs: its bar is drawn
  };

  void Status(std::size_t index, std::string_view text);
  void Stage(std::size_t index, JobStage stage);
  void Range(std::size_t index, uint32_t upper);
  void Position(std::size_t index, uint32_t position);
  void Message(std::size_t index, std::string_view text);
  // Under the lock.
  void Progressed(Device& device);
  void ClearBarsLocked();
  bool BarsFit(std::size_t bars) const;
  void DrawBars();

  std::ostream& out_;
  std::ostream& err_;
  bool drawBars_;
  const int columns_;
  const int rows_;
  std::size_t nameWidth_ = 0;
  mutable std::mutex mutex_;
  std::vector<Device> devices_;
  std::vector<std::unique_ptr<DeviceReporter>> reporters_;
  bool barsShown_ = false;
  std::size_t barLines_ = 0;  // bars drawn, while barsShown_
};

}  // namespace gps
