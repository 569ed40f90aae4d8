// One job stopped at one point tells the same step and percentage on every
// front end: the dialogs' model (which the Qt dialog, Update.exe and the web
// page render), the command line's single update, --all and --station.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/update_job.h"
#include "tests/temp_folder.h"
#include "tests/test_support.h"
#include "ui/cli/cli_program.h"
#include "ui/common/dialog_model.h"

namespace gps {
namespace {

constexpr uint32_t kImageSize = 70000;  // 18 sectors, 274 pages

// Where the job stops: the device as it misbehaves.
struct StopPoint {
  const char* name;
  SimConfig config;
  const char* step;  // what every front end says of it
};

std::vector<StopPoint> StopPoints() {
  std::vector<StopPoint> points;
  {
    // The erase reports half, then never its end.
    SimConfig config;
    config.progress = {25, 50};
    config.faults.sendOver = false;
    points.push_back({"erase stalls halfway", config, "步驟 1/2 清除中 50%"});
  }
  {
    // The erase command, the write command and 598 of the 1096 data reports.
    SimConfig config;
    config.faults.unplugAfterReports = 600;
    points.push_back({"unplugged halfway through the pages", config, "步驟 2/2 寫入中 54%"});
  }
  {
    SimConfig config;
    config.faults.failWriteAt = 2;
    points.push_back({"the write command fails", config, "步驟 2/2 寫入中 0%"});
  }
  {
    // Every page written; the header's erase finds no device.
    SimConfig config;
    config.faults.unplugAfterReports = 2 + 1096;
    points.push_back({"gone before the header", config, "步驟 2/2 寫入中 100%"});
  }
  return points;
}

// "更新停止於步驟 2/2 寫入中 54%，共用時 0 秒" -> "步驟 2/2 寫入中 54%"; the
// first such line in `text` after `prefix`.
std::string StoppedAt(const std::string& text, const std::string& prefix = "") {
  const std::regex line(prefix + "更新停止於(步驟 [12]/2 \\S+ \\d+%)，");
  std::smatch match;
  if (!std::regex_search(text, match, line)) return "none in: " + text;
  return match[1];
}

// The dialogs' model fed the job's reports, as each dialog feeds it.
class ModelFeed : public UpdateReporter {
 public:
  explicit ModelFeed(DialogModel& model) : model_(model) {}
  void SetStatusText(std::string_view text) override { model_.JobStatus(text); }
  void SetProgressRange(uint32_t upper) override { model_.JobRange(upper); }
  void SetProgressPosition(uint32_t position) override {
    model_.JobPosition(position, DialogModel::Clock::now());
  }
  void ShowMessage(std::string_view) override {}
  void StageBegins(JobStage stage) override {
    model_.JobStageBegins(stage, DialogModel::Clock::now());
  }

 private:
  DialogModel& model_;
};

std::string ModelStoppedAt(const StopPoint& point) {
  test::SimRig rig(point.config);
  DialogModel model;
  model.Probed(ProbeOutcome::Present, "");
  if (model.UpdatePressed(ProbeOutcome::Present, CheckImageSize(kImageSize)) !=
      DialogModel::StartAction::Start) {
    return "not started";
  }
  model.JobStarted(DialogModel::Clock::now());
  ModelFeed feed(model);
  const std::vector<uint8_t> image(kImageSize + 512u, 0x5A);
  const UpdateOutcome outcome = UpdateJob(feed, rig.link).UpdateDatabase(image.data(), kImageSize);
  model.JobEnded(outcome, DialogModel::Clock::now());
  return StoppedAt(model.View(DialogModel::Clock::now()).progressLine);
}

// The command line on one simulated device named A-0001.
class CommandLine {
 public:
  explicit CommandLine(const StopPoint& point) : device_(point.config) {
    bus_.AddDevice(device_, "sim:1", "A-0001");
    file_ = folder_.Write("code_data.bin", std::string(kImageSize, 'x'));
  }

  std::string Run(std::vector<std::string> args) {
    args.push_back(file_.string());
    CliContext context = Context();
    RunCli(ParseCliOptions(args), context);
    return err_.str();
  }

  // A station until its one job has ended, then two interrupts.
  std::string RunStation() {
    StopEvent interrupt;
    std::mutex mutex;
    std::condition_variable ended;
    bool jobEnded = false;
    unsigned interrupts = 0;
    std::thread station([&] {
      CliContext context = Context();
      context.interrupt = &interrupt;
      context.interrupts = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return interrupts;
      };
      context.stationJobEnded = [&](const DeviceResult&) {
        std::lock_guard<std::mutex> lock(mutex);
        jobEnded = true;
        ended.notify_all();
      };
      RunCli(ParseCliOptions({"--station", "--record", (folder_.path() / "record.jsonl").string(),
                              file_.string()}),
             context);
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      EXPECT_TRUE(ended.wait_for(lock, std::chrono::seconds(20), [&] { return jobEnded; }));
      interrupts = 2;
    }
    interrupt.Set();
    station.join();
    return err_.str();
  }

 private:
  CliContext Context() {
    CliContext context(out_, err_);
    context.backend = &bus_;
    context.bounds = test::ShortBounds();
    context.pollInterval = std::chrono::milliseconds(5);
    context.settleTime = std::chrono::milliseconds(0);
    return context;
  }

  test::TempFolder folder_{"measure"};
  std::filesystem::path file_;
  SimDevice device_;
  SimBus bus_;
  std::ostringstream out_, err_;
};

TEST(ProgressMeasure, EveryFrontEndSaysTheSameStepAndPercentageWhereAJobStopped) {
  for (const StopPoint& point : StopPoints()) {
    SCOPED_TRACE(point.name);
    EXPECT_EQ(ModelStoppedAt(point), point.step) << "the dialogs";
    EXPECT_EQ(StoppedAt(CommandLine(point).Run({})), point.step) << "a single update";
    EXPECT_EQ(StoppedAt(CommandLine(point).Run({"--all"}), "A-0001: "), point.step) << "--all";
    EXPECT_EQ(StoppedAt(CommandLine(point).RunStation(), "A-0001: "), point.step) << "--station";
  }
}

// In a log, each step's status text comes before its first progress line,
// and the lines give the step's own percentage.
TEST(ProgressMeasure, AStepsStatusTextComesBeforeItsProgress) {
  for (const char* mode : {"single", "--all"}) {
    SCOPED_TRACE(mode);
    std::ostringstream both;
    test::TempFolder folder{"order"};
    const auto file = folder.Write("code_data.bin", std::string(kImageSize, 'x'));
    SimDevice device;
    SimBus bus;
    bus.AddDevice(device, "sim:1", "A-0001");
    CliContext context(both, both);
    context.backend = &bus;
    context.bounds = test::ShortBounds();
    std::vector<std::string> args = {file.string()};
    if (std::string(mode) == "--all") args.insert(args.begin(), "--all");
    ASSERT_EQ(RunCli(ParseCliOptions(args), context), kExitSuccess) << both.str();
    const std::string log = both.str();
    const std::string prefix = std::string(mode) == "--all" ? "A-0001: " : "";
    const auto erasing = log.find(prefix + "正在清除...");
    const auto eraseStep = log.find(prefix + "步驟 1/2 清除中 0%");
    const auto writing = log.find(prefix + "正在寫入資料庫...");
    const auto writeStep = log.find(prefix + "步驟 2/2 寫入中 0%");
    ASSERT_NE(writeStep, std::string::npos) << log;
    EXPECT_LT(erasing, eraseStep) << log;
    EXPECT_LT(eraseStep, writing) << log;
    EXPECT_LT(writing, writeStep) << log;
    EXPECT_NE(log.find(prefix + "步驟 2/2 寫入中 50%"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace gps
