// The core as the web page calls it: the dialog's model (ui/common's
// DialogModel, the same as the desktop dialogs'), the look at the device,
// the update of an image the page has put into the core's memory, and the
// facts the page needs (the texts it shows itself, the device's ids).
//
// The page tells the core what happened (a file chosen, 更新 pressed, a
// device plugged in, a close asked for, a box closed) and shows the view the
// model answers with: every rule of the dialog lives in the model, the page
// only draws it. During an update the core hands the page a new view after
// each report of the job (Module.gpsPage.view).
//
// The page runs the look and the update on its own thread with ccall's
// `async` option: a transfer that waits on WebHID pauses the core through
// Asyncify and hands the thread back to the browser. While the core is
// paused the page starts no other call that waits; the model's events never
// wait and may come meanwhile (a close asked for during an update: the
// paused job is inside a transfer, never inside the model). A stop goes to
// the stop event's JavaScript side.
#include <emscripten.h>
#include <emscripten/bind.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hid/attached_devices.h"
#include "hid/hid_device.h"
#include "protocol/device_probe.h"
#include "protocol/flash_layout.h"
#include "protocol/image_check.h"
#include "protocol/messages.h"
#include "protocol/update_job.h"
#include "text/shown_text.h"
#include "ui/common/fill_in.h"
#include "ui/common/dialog_model.h"
#include "ui/common/dialog_texts.h"
#include "ui/common/failure_advice.h"
#include "ui/common/guidance_texts.h"
#include "ui/common/image_file.h"
#include "ui/common/instance_guard.h"

namespace gps {
namespace {

using Clock = DialogModel::Clock;

// The bar's position moved: 1 when the page asks for the view itself when
// it draws (gps_web_view), 0 when it must be handed the view now.
EM_JS(int, PageProgressed, (), {
  const page = Module.gpsPage;
  if (!page.progressed) return 0;
  page.progressed();
  return 1;
});
EM_ASYNC_JS(void, PageMessage, (const char* text, size_t length), {
  try {
    await Module.gpsPage.message(UTF8ToString(text, length));
  } catch (e) {
    console.error(e);  // the job goes on, as after a box the user closed
  }
});

// Milliseconds since 1970 by the system's clock, as a browser dates files.
double EmscriptenNowMs() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The view as the page draws it: DialogView's fields that a web page
// shows, a plain JavaScript object through embind (value_object below).
struct PageView {
  std::string status;
  bool statusFailed = false;
  std::string progressLine;
  bool fileLine = false;  // progressLine tells of the file: the page shows it above the bar
  std::string title;
  int percent = -1;
  uint32_t barRange = 100;
  uint32_t barPosition = 0;
  bool updateEnabled = false;
  bool cancelEnabled = true;
  bool chooseFileEnabled = true;
  bool keepAwake = false;
  bool leaveAsks = false;
  bool watchDevice = true;
  bool settling = false;
  DialogBox::Kind boxKind = DialogBox::Kind::None;
  std::string boxText;
  double boxSerial = 0;  // a JavaScript number holds every serial a page reaches
};

PageView PageViewOf(const DialogView& view) {
  PageView page;
  page.status = view.status;
  page.statusFailed = view.statusFailed;
  page.progressLine = view.progressLine;
  page.fileLine = !view.lineFile.empty();
  page.title = view.title;
  page.percent = view.jobPercent;
  page.barRange = view.barRange;
  page.barPosition = view.barPosition;
  page.updateEnabled = view.updateEnabled;
  page.cancelEnabled = view.cancelEnabled;
  page.chooseFileEnabled = view.chooseFileEnabled;
  page.keepAwake = view.keepAwake;
  page.leaveAsks = view.leaveAsks;
  page.watchDevice = view.watchDevice;
  page.settling = view.settling;
  page.boxKind = view.box.kind;
  page.boxText = view.box.text;
  page.boxSerial = static_cast<double>(view.box.serial);
  return page;
}

// A model for the page: its file comes only from the user's choice.
std::unique_ptr<DialogModel> Fresh(const std::string& title) {
  auto model = std::make_unique<DialogModel>(kDefaultImageFile, true, title);
  model->ChoiceFirst();
  return model;
}

// Why the page did not take an image it was pointed at (Module.SourceRefusal).
enum class SourceRefusal {
  Foreign,     // not of the page's own site
  NotListed,   // a kiosk's, not among the images kiosk.json names
  Redirected,  // no answer, or sent elsewhere
  NotFound,    // the site has no such file
  NotAnImage,  // a web page or text, not a database
  TimedOut,    // the answer stopped coming
  Unreadable,  // the file or the answer could not be read
  NoMemory,    // no room in the core's memory for it
};

std::string RefusalText(SourceRefusal why, const std::string& where) {
  const auto fill = [&](std::string_view text) { return FillIn(text, {{"%where%", where}}); };
  switch (why) {
    case SourceRefusal::Foreign: return fill(text::kForeignImage);
    case SourceRefusal::NotListed: return fill(text::kNotListedImage);
    case SourceRefusal::Redirected: return fill(text::kRedirectedImage);
    case SourceRefusal::NotFound: return std::string(text::kCantFindPrefix) + where;
    case SourceRefusal::NotAnImage: return fill(text::kNotAnImage);
    case SourceRefusal::TimedOut: return fill(text::kImageTimedOut);
    case SourceRefusal::Unreadable:
      return std::string(text::kReadFilePrefix) + where + std::string(text::kReadFileSuffix);
    case SourceRefusal::NoMemory: return std::string(text::kOutOfMemory) + where;
  }
  return {};
}

struct Core {
  StopEvent stop;
  std::string title{kDialogTitle};
  // The browser hands over a file by its name: the model knows it by that.
  std::unique_ptr<DialogModel> model = Fresh(title);
  // The file taken last (its name, size and date), for a fresh model.
  std::optional<ImageChoice> chosen;
  DialogModel::AfterJob afterJob = DialogModel::AfterJob::Stay;
  // The running job's last stage begun (none before its erase), and whether
  // a fault of the page stopped it: it then ends as a failure of that stage.
  std::optional<JobStage> stage;
  bool faulted = false;

  LinkSettings Link() {
    LinkSettings link;
    link.backend = &PlatformHidBackend();
    link.stop = &stop;
    return link;
  }
  PageView Now() const { return PageViewOf(model->View(Clock::now())); }
  void Show() { emscripten::val::module_property("gpsPage").call<void>("view", Now()); }
};

Core& TheCore() {
  static Core core;
  return core;
}

// The job's reports go to the model, and its view to the page.
class PageReporter final : public UpdateReporter {
 public:
  explicit PageReporter(Core& core) : core_(core) {}

  void SetStatusText(std::string_view text) override {
    core_.model->JobStatus(text);
    core_.Show();
  }
  void SetProgressRange(uint32_t upper) override {
    core_.model->JobRange(upper);
    core_.Show();
  }
  // A position moves only the bar and the line under it, and comes after
  // every page written: the page draws those a few times a second and asks
  // for the view when it does, instead of being handed a view (made and
  // parsed) for every page.
  void SetProgressPosition(uint32_t position) override {
    core_.model->JobPosition(position, Clock::now());
    if (!PageProgressed()) core_.Show();
  }
  void StageBegins(JobStage stage) override {
    core_.stage = stage;
    core_.model->JobStageBegins(stage, Clock::now());
    core_.Show();
  }
  void ShowMessage(std::string_view text) override {
    if (core_.model->JobMessage()) PageMessage(text.data(), text.size());
  }

 private:
  Core& core_;
};

// How a job that a fault cut short ended, by the stage it had reached: the
// device is left as a failure of that stage leaves it.
UpdateOutcome FaultOutcome(std::optional<JobStage> stage) {
  if (!stage || *stage == JobStage::Erase) return UpdateOutcome::EraseFailed;
  if (*stage == JobStage::Done) return UpdateOutcome::RestartFailed;
  return UpdateOutcome::WriteFailed;
}

// A result the page reads with UTF8ToString before it calls the core again.
const char* Hand(std::string text) {
  static std::string held;
  held = std::move(text);
  return held.c_str();
}

}  // namespace
}  // namespace gps

using namespace gps;

extern "C" {

// A fresh model, for a page that opens; `simulated`: the title says that a
// simulated device stands in for the real one.
EMSCRIPTEN_KEEPALIVE void gps_web_open(int simulated) {
  Core& core = TheCore();
  core.title = std::string(kDialogTitle) + (simulated ? "（模擬設備）" : "");
  core.model = Fresh(core.title);
  core.chosen.reset();
  core.Show();
}

// The view as it is now (the time left moves on its own while an update
// runs): Module.gpsPage.view gets it.
EMSCRIPTEN_KEEPALIVE void gps_web_show() { TheCore().Show(); }


// The view as it is now, for a page that was told that the bar moved:
// handed to Module.gpsPage.current. A plain export, not an embind function:
// it is called while the update is paused.
EMSCRIPTEN_KEEPALIVE void gps_web_view_now() {
  emscripten::val::module_property("gpsPage").call<void>("current", TheCore().Now());
}

// A station's count of the devices it updated and those that failed; read
// with UTF8ToString before the core is called again.
EMSCRIPTEN_KEEPALIVE const char* gps_web_station_count(int updated, int failed) {
  return Hand(FillIn(text::kStationCount, {{"%updated%", std::to_string(updated)},
                                           {"%failed%", std::to_string(failed)}}));
}

// A look at the granted devices (the list only); when the model wants it,
// the device is then opened once and closed again. Returns the probe's
// outcome (ProbeOutcome's order: present, absent, ...), or -1 when the
// device was not opened.
EMSCRIPTEN_KEEPALIVE int gps_web_look() {
  Core& core = TheCore();
  std::vector<std::string> interfaces;
  for (const AttachedDevice& device : AttachedDevices(PlatformHidBackend()))
    interfaces.push_back(device.path);
  int outcome = -1;
  if (core.model->DeviceListLooked(interfaces, Clock::now())) {
    const ProbeResult result = ProbeDevice(core.Link());
    core.model->Probed(result.outcome, result.text);
    outcome = static_cast<int>(result.outcome);
  }
  core.Show();
  return outcome;
}

// The user picked or dropped a file of `size` bytes named `name`, last
// changed at `modifiedMs` (milliseconds since 1970; NaN when not known):
// the model writes the file line from them, as the desktop dialogs' does
// from the file on disk. A file the device cannot take is refused at once,
// from its size alone (before a byte of it is read, and before any device
// chooser opens). Returns 1 when the file may be written.
EMSCRIPTEN_KEEPALIVE int gps_web_file_chosen(const char* name, double size, double modifiedMs) {
  Core& core = TheCore();
  if (!core.model->FileChosen(name)) return 0;
  ImageChoice choice;
  choice.file = name;
  // The browser's files are dated by the system's clock; the model's by the
  // file clock, which runs beside it.
  const auto since = std::chrono::duration_cast<std::filesystem::file_time_type::duration>(
      std::chrono::duration<double, std::milli>(
          std::isfinite(modifiedMs) ? modifiedMs - EmscriptenNowMs() : 0.0));
  choice.found = ImageFile{name, static_cast<uint64_t>(size),
                           std::filesystem::file_time_type::clock::now() + since};
  core.chosen = choice;
  core.model->ImageLooked(std::move(choice));
  const ImageCheck check = CheckImageSize(static_cast<uint64_t>(size));
  if (check.Refused()) core.model->UpdatePressed(ProbeOutcome::Absent, check);
  core.Show();
  return check.Refused() ? 0 : 1;
}

// An image is on its way from `where` (a download), `bytes` of it so far:
// the file line says so, and 更新 waits for it.
EMSCRIPTEN_KEEPALIVE void gps_web_image_coming(const char* where, double bytes) {
  Core& core = TheCore();
  core.chosen.reset();
  if (core.model->ImageComing(ShownText(where), static_cast<uint64_t>(bytes))) core.Show();
}

// The page did not take the image it was pointed at, for the reason `why`
// (SourceRefusal's value, Module.SourceRefusal names them) about `where`
// (a path or URL as the page quotes it): the model's box says so, and there
// is no image until the next choice.
EMSCRIPTEN_KEEPALIVE void gps_web_source_refused(int why, const char* where) {
  Core& core = TheCore();
  core.chosen.reset();
  if (core.model->ChoiceRefused(RefusalText(static_cast<SourceRefusal>(why), ShownText(where))))
    core.Show();
}

// Several files dropped on the page at once: the model's box asks for one.
EMSCRIPTEN_KEEPALIVE void gps_web_several_dropped(int count) {
  Core& core = TheCore();
  const std::vector<DroppedItem> items(static_cast<std::size_t>(std::max(count, 2)));
  if (core.model->Dropped(items)) core.Show();
}

// A folder named `name` was dropped (an unpacked download, say) and holds
// no code_data.bin: the model tells of the missing file as for any other.
// A folder that holds one is not told here: the page hands its
// code_data.bin to gps_web_file_chosen.
EMSCRIPTEN_KEEPALIVE void gps_web_folder_without_image(const char* name) {
  Core& core = TheCore();
  if (!core.model->Dropped({DroppedItem{name, true}})) return;
  ImageCheck missing;
  missing.problem = ImageProblem::Missing;
  core.model->UpdatePressed(ProbeOutcome::Absent, missing);
  core.Show();
}

// 1 when an answer of `size` bytes so far (an image from the site) is more
// than the device takes: the page stops reading it and hands it to
// gps_web_file_chosen, whose model then says why.
EMSCRIPTEN_KEEPALIVE int gps_web_too_large(double size) {
  return CheckImageSize(static_cast<uint64_t>(size)).problem == ImageProblem::TooLarge ? 1 : 0;
}

// 更新, with the chosen file's size and whether a device is there (the page
// asks the browser for one only after the file passed: pressed first with
// `device` 1, the file is judged as if a device were there, then with 0 when
// none was granted). Returns the model's StartAction (Module.StartAction
// names its values).
EMSCRIPTEN_KEEPALIVE int gps_web_update_pressed(double size, int device) {
  Core& core = TheCore();
  const ImageCheck check = CheckImageSize(static_cast<uint64_t>(size));
  const ProbeOutcome probe = device == 0 ? ProbeOutcome::Absent : ProbeOutcome::Present;
  const DialogModel::StartAction action = core.model->UpdatePressed(probe, check);
  core.Show();
  return static_cast<int>(action);
}

// The number of the update's stop event in JavaScript (gpsStopEvents): the
// page sets it there to stop the update at its next report.
EMSCRIPTEN_KEEPALIVE int gps_web_stop_event() {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(TheCore().stop.NativeHandle()));
}

// A buffer for an image of `length` bytes, zeros after it; null when the
// length is more than the device takes or there is no memory for it. The
// page copies the file into it and hands it to gps_web_update.
EMSCRIPTEN_KEEPALIVE uint8_t* gps_web_image(uint32_t length) {
  if (length > MAX_DATABASE_SIZE) return nullptr;
  return static_cast<uint8_t*>(std::calloc(std::size_t{length} + kImageTail, 1));
}

EMSCRIPTEN_KEEPALIVE void gps_web_release(uint8_t* image) { std::free(image); }

// One whole update, its reports shown through the model; returns
// UpdateOutcome's value (web/tests/core.test.js names them: 0 succeeded,
// 3 too large, 5 no device, 6 erase failed, 7 write failed, 8 restart
// failed). A stop left over from an earlier update is void.
static_assert(static_cast<int>(UpdateOutcome::NoDevice) == 5 &&
                  static_cast<int>(UpdateOutcome::RestartFailed) == 8,
              "web/tests/core.test.js's UPDATE table follows UpdateOutcome's order");
EMSCRIPTEN_KEEPALIVE int gps_web_update(const uint8_t* image, uint32_t length) {
  Core& core = TheCore();
  core.stop.Reset();
  core.stage.reset();
  core.faulted = false;
  core.model->JobStarted(Clock::now());
  core.Show();
  PageReporter reporter(core);
  UpdateJob job(reporter, core.Link());
  UpdateOutcome outcome = job.UpdateDatabase(image, length);
  if (core.faulted) outcome = FaultOutcome(core.stage);
  core.afterJob = core.model->JobEnded(outcome, Clock::now());
  core.Show();
  return static_cast<int>(outcome);
}

// The page failed while the update runs (its drawing threw): the job stops
// at its next report and ends as a failure of the stage it reached, so that
// the view says what that left on the device.
// Returns 1 when a job was running and is now stopping.
EMSCRIPTEN_KEEPALIVE int gps_web_fault() {
  Core& core = TheCore();
  if (!core.model->Updating()) return 0;
  core.faulted = true;
  core.stop.Set();
  return 1;
}

// The update's call ended in an exception or a trap instead of returning
// (the core itself failed, or a call of the page inside it threw): the job
// is ended here as a failure of the stage it reached, and the view shows it.
// After a job that ended by itself it changes nothing. Returns 1 when the
// last job had written the header (the device holds a complete database),
// 0 otherwise.
EMSCRIPTEN_KEEPALIVE int gps_web_job_broke() {
  Core& core = TheCore();
  if (core.model->Updating()) {
    // The job's own failure text, which it had no chance to say.
    const UpdateOutcome outcome = FaultOutcome(core.stage);
    core.model->JobStatus(outcome == UpdateOutcome::EraseFailed   ? text::kEraseFlashFailed
                          : outcome == UpdateOutcome::WriteFailed ? text::kDatabaseWriteFailed
                                                                  : text::kRestartFailed);
    core.afterJob = core.model->JobEnded(outcome, Clock::now());
    core.Show();
  }
  return core.stage == JobStage::Done ? 1 : 0;
}

// 1 when the last update ended because the user chose to close: the page
// closes now.
EMSCRIPTEN_KEEPALIVE int gps_web_job_closes() {
  return TheCore().afterJob == DialogModel::AfterJob::Close ? 1 : 0;
}

// 取消, Esc, or leaving the page: the model's CloseAction (Module.CloseAction).
EMSCRIPTEN_KEEPALIVE int gps_web_close_requested() {
  const DialogModel::CloseAction action = TheCore().model->CloseRequested(0);
  TheCore().Show();
  return static_cast<int>(action);
}

// The close question's answer: the model's AnswerAction (Module.AnswerAction).
EMSCRIPTEN_KEEPALIVE int gps_web_close_answered(int stop) {
  const DialogModel::AnswerAction action = TheCore().model->CloseAnswered(stop != 0);
  TheCore().Show();
  return static_cast<int>(action);
}

// The browser kept the tab the page asked to close: the page goes on as a
// fresh dialog whose status line still shows how the last update ended.
EMSCRIPTEN_KEEPALIVE void gps_web_close_refused() {
  Core& core = TheCore();
  const std::string status = core.model->View(Clock::now()).status;
  core.model = Fresh(core.title);
  if (!status.empty()) core.model->JobStatus(status);
  // The file chosen stays chosen.
  if (core.chosen) {
    core.model->FileChosen(core.chosen->file);
    core.model->ImageLooked(*core.chosen);
  }
  core.Show();
}

// An advice or message box of the model was closed.
EMSCRIPTEN_KEEPALIVE void gps_web_box_closed() {
  TheCore().model->BoxClosed();
  TheCore().Show();
}

// What the page tells the user when it finds that an update in this browser
// never ended (the tab was closed, the browser or the computer stopped):
// the device may be left without a complete database.
EMSCRIPTEN_KEEPALIVE const char* gps_web_unfinished_advice() {
  JobEnd end;
  end.outcome = UpdateOutcome::WriteFailed;
  end.deviceTouched = true;
  return Hand(std::string(text::kUnfinishedPrefix) + Advice(end, FrontEnd::Dialog));
}

}  // extern "C"

namespace gps {
namespace {

// The facts the page needs beside the model: the texts only a web page
// shows, the device's ids for the browser's device chooser, how soon a
// device back on the bus is the one that just restarted, and the image's
// name in a dropped folder.
struct PageFacts {
  std::string softwareInUse{text::kSoftwareInUse};
  std::string waitingForOtherCopy{text::kWaitingForOtherCopy};
  std::string notAlone{text::kNotAlone};
  std::string noWebHid{text::kNoWebHid};
  std::string notSecure{text::kNotSecure};
  std::string kioskNote{text::kKioskNote};
  std::string stationNote{text::kStationNote};
  std::string closeTab{text::kCloseTab};
  int vendorId = HID_VENDOR_ID;
  int productId = HID_PRODUCT_ID;
  double restartWindowMs = static_cast<double>(kRestartWindow.count());
  std::string defaultImageFile{kDefaultImageFile};
};

PageFacts Facts() { return {}; }

}  // namespace
}  // namespace gps

// The model's answers and the probe's and job's outcomes by name, for the
// page (Module.StartAction.Start.value, ...): the page compares the numbers
// the calls above return with these, and writes none of them itself.
EMSCRIPTEN_BINDINGS(gps_page) {
  using emscripten::enum_;
  using emscripten::value_object;
  value_object<PageView>("PageView")
      .field("status", &PageView::status)
      .field("statusFailed", &PageView::statusFailed)
      .field("progressLine", &PageView::progressLine)
      .field("fileLine", &PageView::fileLine)
      .field("title", &PageView::title)
      .field("percent", &PageView::percent)
      .field("barRange", &PageView::barRange)
      .field("barPosition", &PageView::barPosition)
      .field("updateEnabled", &PageView::updateEnabled)
      .field("cancelEnabled", &PageView::cancelEnabled)
      .field("chooseFileEnabled", &PageView::chooseFileEnabled)
      .field("keepAwake", &PageView::keepAwake)
      .field("leaveAsks", &PageView::leaveAsks)
      .field("watchDevice", &PageView::watchDevice)
      .field("settling", &PageView::settling)
      .field("boxKind", &PageView::boxKind)
      .field("boxText", &PageView::boxText)
      .field("boxSerial", &PageView::boxSerial);
  value_object<PageFacts>("PageFacts")
      .field("softwareInUse", &PageFacts::softwareInUse)
      .field("waitingForOtherCopy", &PageFacts::waitingForOtherCopy)
      .field("notAlone", &PageFacts::notAlone)
      .field("noWebHid", &PageFacts::noWebHid)
      .field("notSecure", &PageFacts::notSecure)
      .field("kioskNote", &PageFacts::kioskNote)
      .field("stationNote", &PageFacts::stationNote)
      .field("closeTab", &PageFacts::closeTab)
      .field("vendorId", &PageFacts::vendorId)
      .field("productId", &PageFacts::productId)
      .field("restartWindowMs", &PageFacts::restartWindowMs)
      .field("defaultImageFile", &PageFacts::defaultImageFile);
  // Called as the page loads only: an embind function called while a call
  // of the core is paused takes the paused call's place (as ccall does).
  emscripten::function("facts", &Facts);
  enum_<DialogBox::Kind>("BoxKind")
      .value("None", DialogBox::Kind::None)
      .value("Message", DialogBox::Kind::Message)
      .value("Advice", DialogBox::Kind::Advice)
      .value("CloseQuestion", DialogBox::Kind::CloseQuestion)
      .value("CopyQuestion", DialogBox::Kind::CopyQuestion);
  enum_<SourceRefusal>("SourceRefusal")
      .value("Foreign", SourceRefusal::Foreign)
      .value("NotListed", SourceRefusal::NotListed)
      .value("Redirected", SourceRefusal::Redirected)
      .value("NotFound", SourceRefusal::NotFound)
      .value("NotAnImage", SourceRefusal::NotAnImage)
      .value("TimedOut", SourceRefusal::TimedOut)
      .value("Unreadable", SourceRefusal::Unreadable)
      .value("NoMemory", SourceRefusal::NoMemory);
  enum_<ProbeOutcome>("ProbeOutcome")
      .value("Present", ProbeOutcome::Present)
      .value("Absent", ProbeOutcome::Absent)
      .value("NoPermission", ProbeOutcome::NoPermission)
      .value("Busy", ProbeOutcome::Busy)
      .value("CannotOpen", ProbeOutcome::CannotOpen)
      .value("WrongFirmware", ProbeOutcome::WrongFirmware);
  enum_<DialogModel::StartAction>("StartAction")
      .value("Nothing", DialogModel::StartAction::Nothing)
      .value("Refused", DialogModel::StartAction::Refused)
      .value("NoDevice", DialogModel::StartAction::NoDevice)
      .value("AskAboutCopy", DialogModel::StartAction::AskAboutCopy)
      .value("Start", DialogModel::StartAction::Start);
  enum_<DialogModel::CloseAction>("CloseAction")
      .value("Close", DialogModel::CloseAction::Close)
      .value("Ask", DialogModel::CloseAction::Ask)
      .value("Ignore", DialogModel::CloseAction::Ignore);
  enum_<DialogModel::AnswerAction>("AnswerAction")
      .value("KeepRunning", DialogModel::AnswerAction::KeepRunning)
      .value("Close", DialogModel::AnswerAction::Close)
      .value("StopUpdate", DialogModel::AnswerAction::StopUpdate);
  enum_<UpdateOutcome>("UpdateOutcome")
      .value("Succeeded", UpdateOutcome::Succeeded)
      .value("FileMissing", UpdateOutcome::FileMissing)
      .value("FileUnreadable", UpdateOutcome::FileUnreadable)
      .value("TooLarge", UpdateOutcome::TooLarge)
      .value("FileEmpty", UpdateOutcome::FileEmpty)
      .value("NoDevice", UpdateOutcome::NoDevice)
      .value("EraseFailed", UpdateOutcome::EraseFailed)
      .value("WriteFailed", UpdateOutcome::WriteFailed)
      .value("RestartFailed", UpdateOutcome::RestartFailed)
      .value("DeviceBusy", UpdateOutcome::DeviceBusy);
}
