/*
 * Plays scripted scenarios on DialogModel. Each Case is a list of Steps: an event word, which
 * ModelPlayer turns into one call on its model, and "key=value" pairs, which Check compares with
 * the fields of the model's View read right after that call. PlayAll gives every case a fresh
 * player, so no state passes between cases, and times written as "@ms" are offsets from one fixed
 * starting point. File, Outcome and Stage turn the words of a step into the arguments the model
 * takes. The tests at the end drive a DialogModel directly where a sequence needs calls the step
 * words don't cover, such as KeepDeviceNoteApart, SetSearchedFolders, ChoiceFirst or a close code
 * other than 2.
 */
#include "ui/common/dialog_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/flash_layout.h"
#include "protocol/messages.h"
#include "ui/common/dialog_texts.h"
#include "ui/common/fill_in.h"
#include "ui/common/guidance_texts.h"

namespace gps {
namespace {

using Clock = DialogModel::Clock;
using std::chrono::milliseconds;

// The file "更新" would write, as a look and a check found it.
struct FileState {
  // The look at the file, in the form UpdatePressed and ImageLooked take it.
  ImageChoice image;
  // What checking the same file found. It is kept beside the look so that a state is described
  // once and both arguments of UpdatePressed agree.
  ImageCheck check;
};

// Builds the look and the check for a named state. Every state uses code_data.bin, and "ok" is a
// 5000-byte file. A word not listed fails the test without stopping it and gives an empty state.
FileState File(std::string_view state) {
  const std::filesystem::path name = "code_data.bin";
  // The file as found on disk, 5000 bytes, with its third field left empty.
  const ImageFile found{name, 5000, {}};
  if (state == "ok") return {{name, found, {}, {}}, CheckImageSize(5000)};
  // Missing: the look has no file, and the check reports ImageProblem::Missing with size 0.
  if (state == "missing") return {{name, {}, {}, {}}, {ImageProblem::Missing, 0, {}}};
  if (state == "empty") return {{name, ImageFile{name, 0, {}}, {}, {}}, CheckImageSize(0)};
  // 1 << 30 is 1,073,741,824 bytes, the size tooLarge1 expects to see printed in the advice.
  if (state == "1GiB") {
    return {{name, ImageFile{name, uint64_t{1} << 30, {}}, {}, {}}, CheckImageSize(uint64_t{1} << 30)};
  }
  // 3 << 30 is 3,221,225,472 bytes, beyond a signed 32-bit count. It is built as uint64_t so the
  // size is not cut, and the model must still call it too large rather than unreadable.
  if (state == "3GiB") {
    return {{name, ImageFile{name, uint64_t{3} << 30, {}}, {}, {}}, CheckImageSize(uint64_t{3} << 30)};
  }
  // A file that is there (5000 bytes) but can't be read. The cause text "permission denied"
  // reappears in parentheses at the end of the expected box text.
  if (state == "denied") return {{name, {}, {}, {}}, {ImageProblem::Unreadable, 5000, "permission denied"}};
  // Something other than a regular file in the file's place, reported as ImageProblem::NotAFile.
  if (state == "folder") return {{name, {}, {}, {}}, {ImageProblem::NotAFile, 0, {}}};
  // A newer browser download beside the file (or in its place).
  const ImageFile copy{"code_data (1).bin", 3000, {}};
  // Both the file and the copy: "更新" answers AskAboutCopy, with a keep label naming code_data.bin.
  if (state == "offer") return {{name, found, copy, {}}, CheckImageSize(5000)};
  // Only the copy: the question is still asked, but its keep label is empty, and keeping then
  // refuses the missing file.
  if (state == "offer-only") return {{name, {}, copy, {}}, {ImageProblem::Missing, 0, {}}};
  // A browser's partial download older than the file beside it.
  if (state == "leftover") {
    // The fourth field names a partial download. The file itself checks out as in "ok", and the
    // file line names the partial one as deletable.
    return {{name, found, {}, std::filesystem::path("code_data.bin.part")}, CheckImageSize(5000)};
  }
  // ADD_FAILURE records a non-fatal failure, so the case goes on with a default-built state.
  ADD_FAILURE() << "no such file state: " << state;
  return {};
}

// Maps an end word to UpdateOutcome. An unknown word fails the test and plays as Succeeded.
UpdateOutcome Outcome(std::string_view name) {
  if (name == "ok") return UpdateOutcome::Succeeded;
  if (name == "erase-failed") return UpdateOutcome::EraseFailed;
  if (name == "write-failed") return UpdateOutcome::WriteFailed;
  if (name == "no-device") return UpdateOutcome::NoDevice;
  if (name == "restart-failed") return UpdateOutcome::RestartFailed;
  if (name == "file-unreadable") return UpdateOutcome::FileUnreadable;
  ADD_FAILURE() << "no such outcome: " << name;
  return UpdateOutcome::Succeeded;
}

// Maps a stage word to JobStage; "written" is ImageWritten. An unknown word fails the test and
// plays as Erase.
JobStage Stage(std::string_view name) {
  if (name == "erase") return JobStage::Erase;
  if (name == "write") return JobStage::Write;
  if (name == "written") return JobStage::ImageWritten;
  if (name == "header") return JobStage::Header;
  if (name == "done") return JobStage::Done;
  ADD_FAILURE() << "no such stage: " << name;
  return JobStage::Erase;
}

// Finds the name of an enum value by a linear search of the given pairs. A value not listed gives
// "?", which then differs from any expected word instead of throwing.
template <typename E>
std::string Name(E value, std::initializer_list<std::pair<E, const char*>> names) {
  for (const auto& [v, n] : names)
    if (v == value) return n;
  return "?";
}

// One step: an event and what the view shows after it. An event is a word,
// then ":" and its argument, then "@" and the time in ms where it takes one:
//   look:N@T           the device list holds N of our interfaces -> "probe" or "no"
//   probe:present|absent|denied|busy   a probe's outcome is shown
//   press:FILE[:absent|:denied]  "更新", with the file in that state (see File)
//                      and a device present, absent, or there without access
//                      -> the StartAction
//   take / keep / cancel   the answer to the copy question -> the StartAction
//   start@T            the job starts
//   stage:NAME@T, range:N, pos:N@T, status:TEXT   the job's reports
//   message            a job's message -> "shown" or "dropped"
//   end:OUTCOME@T      the job returns -> "stay" or "close"
//   close / stop / goon   a close request (code 2) -> "close", "ask", "ignore";
//                      the answer to the close question -> "keep", "close", "stop"
//   terminate          the system asks the program to end -> as an answer
//   boxclosed          the user closed an advice or message box
//   choose:FILE        a file dropped or picked -> "yes" or "no"
// Expected: "key=value" pairs, separated by " | ", each compared with the
// view after the event: answer, status, failed, note, line (its start),
// linefile, title, step, steppercent, jobpercent, failedat, bar
// (range/position), box (its kind),
// boxtext (its start), update, cancel, choose, awake, watch, settling.
struct Step {
  // What Play is given, for example "pos:50@500".
  std::string event;
  // The pairs checked after the event. An empty string checks nothing, but the event still runs.
  std::string expect;
};

// Holds one model and the time of the last event. Play makes one call per event and returns its
// answer as a word; Fields reads the view at that same time.
class ModelPlayer {
 public:
  std::string Play(const std::string& event) {
    // The time is split off before the argument, so "pos:50@500" gives the word "pos", the
    // argument "50" and 500 ms, and the argument never holds the time.
    std::string word = event, argument;
    // Without a time of its own, an event comes when the one before it came.
    Clock::time_point at = now_;
    if (const auto sign = word.find('@'); sign != std::string::npos) {
      // Times are offsets from t0_, not from the last event, so a case lists them in the order
      // they happen.
      at = t0_ + milliseconds(std::stoll(word.substr(sign + 1)));
      word.erase(sign);
    }
    if (const auto colon = word.find(':'); colon != std::string::npos) {
      argument = word.substr(colon + 1);
      word.erase(colon);
    }
    // Stored before the call so that Fields reads the view at the moment of this event.
    now_ = at;
    using S = DialogModel::StartAction;
    // Turns the StartAction of UpdatePressed or CopyAnswered into the word the steps expect.
    auto start = [](S action) {
      return Name(action, {{S::Nothing, "nothing"}, {S::Refused, "refused"},
                           {S::NoDevice, "no device"}, {S::AskAboutCopy, "ask"},
                           {S::Start, "start"}});
    };
    if (word == "look") {
      std::vector<std::string> list;
      // Names are built from their index, so the same N always gives the same list. "look:2" twice
      // answers "no" the second time; a change to N answers "probe".
      for (int i = 0; i < std::stoi(argument); ++i) list.push_back("hid:" + std::to_string(i));
      return model_.DeviceListLooked(list, at) ? "probe" : "no";
    }
    if (word == "probe") {
      // Each probe word with the outcome and the text a front end would pass; "denied" is
      // NoPermission. map::at throws for a word not listed.
      const std::map<std::string, std::pair<ProbeOutcome, std::string_view>> probes = {
          {"present", {ProbeOutcome::Present, text::kDeviceConnected}},
          {"absent", {ProbeOutcome::Absent, text::kDeviceConnectFailed}},
          {"denied", {ProbeOutcome::NoPermission, text::kDeviceNoPermission}},
          {"busy", {ProbeOutcome::Busy, text::kDeviceBusy}}};
      const auto& [outcome, probeText] = probes.at(argument);
      model_.Probed(outcome, probeText);
      return "";
    }
    if (word == "press") {
      // "press:ok:absent" splits into the file state "ok" and the device "absent". Without a
      // second colon, substr(0, npos) takes the whole argument and the device word is empty.
      const auto colon = argument.find(':');
      const FileState file = File(argument.substr(0, colon));
      const std::string device = colon == std::string::npos ? "" : argument.substr(colon + 1);
      // Any device word other than absent or denied, including none, is a present device.
      const ProbeOutcome probe = device == "absent"   ? ProbeOutcome::Absent
                                 : device == "denied" ? ProbeOutcome::NoPermission
                                                      : ProbeOutcome::Present;
      // The three-argument overload, the one with a look at the file, as a desktop dialog calls
      // it.
      return start(model_.UpdatePressed(probe, file.image, file.check));
    }
    if (word == "take") return start(model_.CopyAnswered(DialogModel::CopyAnswer::TakeCopy));
    if (word == "keep") return start(model_.CopyAnswered(DialogModel::CopyAnswer::KeepFile));
    if (word == "cancel") return start(model_.CopyAnswered(DialogModel::CopyAnswer::Cancel));
    if (word == "start") {
      model_.JobStarted(at);
      return "";
    }
    // Start was answered but no worker thread ran: the model must say so and leave "更新" usable.
    if (word == "nothread") {
      model_.JobCouldNotStart();
      return "";
    }
    if (word == "stage") {
      model_.JobStageBegins(Stage(argument), at);
      return "";
    }
    if (word == "range") {
      // The value goes to the model as sent, so "range:70000" shows what the model makes of a
      // range beyond 16 bits.
      model_.JobRange(static_cast<uint32_t>(std::stoul(argument)));
      return "";
    }
    if (word == "pos") {
      model_.JobPosition(static_cast<uint32_t>(std::stoul(argument)), at);
      return "";
    }
    if (word == "status") {
      model_.JobStatus(argument);
      return "";
    }
    // JobMessage only asks and changes nothing: "shown" while messages are shown, "dropped" once
    // the user has chosen to stop.
    if (word == "message") return model_.JobMessage() ? "shown" : "dropped";
    if (word == "end") {
      // "close" tells the front end to end the dialog with CloseCode(); any other answer is
      // "stay".
      return model_.JobEnded(Outcome(argument), at) == DialogModel::AfterJob::Close ? "close"
                                                                                   : "stay";
    }
    if (word == "close") {
      using C = DialogModel::CloseAction;
      // Every close request made by the steps carries code 2; the test that checks the code uses
      // 7.
      return Name(model_.CloseRequested(2),
                  {{C::Close, "close"}, {C::Ask, "ask"}, {C::Ignore, "ignore"}});
    }
    if (word == "stop" || word == "goon" || word == "terminate") {
      using A = DialogModel::AnswerAction;
      // "terminate" is the system's request, with code 3; "stop" confirms the close question and
      // "goon" declines it. All three answer with an AnswerAction.
      return Name(word == "terminate" ? model_.EndRequested(3) : model_.CloseAnswered(word == "stop"),
                  {{A::KeepRunning, "keep"}, {A::Close, "close"}, {A::StopUpdate, "stop"}});
    }
    if (word == "boxclosed") {
      model_.BoxClosed();
      return "";
    }
    // DialogModel reads no file, so the path is taken as written and need not exist.
    if (word == "choose") return model_.FileChosen(argument) ? "yes" : "no";
    if (word == "drop") {
      // "a.bin", "dir/" (a folder), or several joined by ",".
      std::vector<DroppedItem> items;
      // Splits the argument at commas. The loop runs while from ≤ size, so an empty argument gives
      // one empty name and each name is read exactly once.
      for (std::size_t from = 0; from <= argument.size();) {
        std::size_t to = argument.find(',', from);
        if (to == std::string::npos) to = argument.size();
        std::string name = argument.substr(from, to - from);
        // A trailing "/" marks a folder and is removed, so "unpacked/" becomes the folder
        // "unpacked".
        const bool folder = !name.empty() && name.back() == '/';
        if (folder) name.pop_back();
        items.push_back({name, folder});
        // Steps past the comma. After the last name, from is size + 1 and the loop ends.
        from = to + 1;
      }
      // "yes" whenever the model took the drop, even one it refused with a box; "no" only while an
      // update runs.
      return model_.Dropped(items) ? "yes" : "no";
    }
    ADD_FAILURE() << "no such event: " << event;
    return "";
  }

  // The view's fields by the names the steps use.
  std::map<std::string, std::string> Fields(const std::string& answer) const {
    // The view at the last event's time, as a front end would render it. "answer" is Play's
    // result, and "file" is File(), not a view field.
    const DialogView view = model_.View(now_);
    using K = DialogBox::Kind;
    return {
        {"answer", answer},
        {"status", view.status},
        {"failed", view.statusFailed ? "1" : "0"},
        {"note", view.deviceNote},
        {"line", view.progressLine},
        {"linefile", view.lineFile.string()},
        {"file", model_.File().string()},
        {"title", view.title},
        {"step", std::to_string(view.step)},
        {"steppercent", std::to_string(view.stepPercent)},
        {"jobpercent", std::to_string(view.jobPercent)},
        {"failedat", std::to_string(view.failedAtPercent)},
        {"bar", std::to_string(view.barRange) + "/" + std::to_string(view.barPosition)},
        {"box", Name(view.box.kind, {{K::None, "none"}, {K::Message, "message"},
                                     {K::Advice, "advice"}, {K::CloseQuestion, "close"},
                                     {K::CopyQuestion, "copy"}})},
        {"boxtext", view.box.text},
        {"keeplabel", view.box.keepLabel},
        {"update", view.updateEnabled ? "1" : "0"},
        {"leaveasks", view.leaveAsks ? "1" : "0"},
        {"cancel", view.cancelEnabled ? "1" : "0"},
        {"choose", view.chooseFileEnabled ? "1" : "0"},
        {"awake", view.keepAwake ? "1" : "0"},
        {"watch", view.watchDevice ? "1" : "0"},
        {"settling", view.settling ? "1" : "0"},
    };
  }

  // Lets a test call the model directly while the player's clock stays at t0_.
  DialogModel& model() { return model_; }

 private:
  // A default time_point, the same value the direct tests pass as {}.
  const Clock::time_point t0_{};
  Clock::time_point now_{};
  // Default-built: the default file, not named by the user, with the dialog's title.
  DialogModel model_;
};

// Compares the pairs of `expect`; "line" and "boxtext" by their start.
void Check(const std::map<std::string, std::string>& fields, const std::string& expect) {
  // Splits expect at " | " and compares each pair in turn; an empty expect checks nothing.
  std::size_t from = 0;
  while (from < expect.size()) {
    std::size_t to = expect.find(" | ", from);
    if (to == std::string::npos) to = expect.size();
    const std::string pair = expect.substr(from, to - from);
    // Skips the three characters of " | "; once past the end, the loop stops.
    from = to + 3;
    const auto equals = pair.find('=');
    // ASSERT returns from Check only: the remaining pairs of this step are skipped, and the case
    // goes on.
    ASSERT_NE(equals, std::string::npos) << pair;
    const std::string key = pair.substr(0, equals), value = pair.substr(equals + 1);
    // A key not in Fields is a mistake in the case, not in the model.
    ASSERT_TRUE(fields.count(key)) << "no such field: " << key;
    const std::string& shown = fields.at(key);
    // "line" and "boxtext" are compared by their start, so a case may give only the part it cares
    // about; an empty value matches any text.
    if (key == "line" || key == "boxtext") {
      EXPECT_EQ(shown.substr(0, value.size()), value) << key << " is \"" << shown << "\"";
    } else {
      EXPECT_EQ(shown, value) << key;
    }
  }
}

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Plays each case with a fresh ModelPlayer. The traces name the case and the step, counted from 1,
// in any failure.
void PlayAll(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModelPlayer player;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i + 1) + ": " + c.steps[i].event);
      const std::string answer = player.Play(c.steps[i].event);
      // Every step is checked right after its own event, not only at the end of the case.
      Check(player.Fields(answer), c.steps[i].expect);
    }
  }
}

// Held as std::string so the cases can join them with "+".
const std::string kTitle(kDialogTitle);
const std::string kNotUnplug(text::kDoNotUnplug);
const std::string kConnected(text::kDeviceConnected);
const std::string kConnectFailed(text::kDeviceConnectFailed);
const std::string kNoDeviceToUpdate(text::kNoDeviceToUpdate);

// The opening of every case below: one device, present.
std::vector<Step> Opened(std::vector<Step> then) {
  // The first look always asks for a probe, and a present device shows the connected text with the
  // device watched.
  std::vector<Step> steps = {{"look:1@0", "answer=probe"},
                             {"probe:present", "status=" + kConnected + " | watch=1"}};
  // The case's own steps follow the opening.
  steps.insert(steps.end(), then.begin(), then.end());
  return steps;
}

TEST(DialogModel, TheDeviceIsFollowedByItsListAndCounted) {
  // Two interfaces put the count on the status line; the same list again asks for no probe, while
  // a shorter one does. A denied probe after the look at 1000 ms keeps settling on: a look at 2999
  // ms still probes, and one at 3000 ms, 2 s later, does not. During an update a look never
  // probes, and after the end a look still asks for none and leaves the job's last status.
  PlayAll({
      {"the count comes from the list: two attached are named on the status line",
       {{"look:2@0", "answer=probe"},
        {"probe:present",
         "status=" + text::DeviceStatusText(text::kDeviceConnected, 2) + " | failed=0"},
        {"look:2@100", "answer=no"},
        {"look:1@200", "answer=probe"},
        {"probe:present", "status=" + kConnected}}},
      {"a device that would not open is looked at again while its access may come",
       {{"look:0@0", "answer=probe"},
        {"probe:absent", "status=" + kConnectFailed},
        {"look:1@1000", "answer=probe"},
        {"probe:denied", "status=" + std::string(text::kDeviceNoPermission) + " | settling=1"},
        {"look:1@2999", "answer=probe | settling=1"},
        {"look:1@3000", "answer=no | settling=0"}}},
      {"nothing is looked at during an update, nor over its last text",
       Opened({{"press:ok", "answer=start"},
               {"start@0", "watch=0 | update=0 | choose=0 | awake=1"},
               {"look:0@10", "answer=no"},
               {"status:" + std::string(text::kErasing), "status=" + std::string(text::kErasing)},
               {"end:ok@20", "watch=0 | awake=0 | update=1"},
               {"look:0@30", "answer=no | status=" + std::string(text::kErasing)}})},
  });
}

TEST(DialogModel, UpdatePressedRefusesTheFileFirstThenLooksForTheDevice) {
  // FillIn puts the name, the size with thousands separators and the limit into the advice text,
  // as the model must print them.
  const std::string tooLarge1 =
      FillIn(text::kTooLargeAdvice, {{"%name%", "code_data.bin"},
                                     {"%size%", "1,073,741,824"},
                                     {"%limit%", "16,736,256"}});
  const std::string tooLarge3 =
      FillIn(text::kTooLargeAdvice, {{"%name%", "code_data.bin"},
                                     {"%size%", "3,221,225,472"},
                                     {"%limit%", "16,736,256"}});
  // A missing file is refused before the device is looked at, leaving the probe's text on the
  // status line. The box of a refused file greys "更新" until it is closed or a new file is chosen.
  // A file too large gets advice in the failure colour, while empty, missing and unreadable files
  // get a message box. No device is told on the status line, which the next probe replaces. Then
  // come the copy question, and drops of files, folders and several items.
  PlayAll({
      {"a missing file: its box; the probe's text stays and follows the device",
       Opened({{"press:missing", "answer=refused | box=message | boxtext=Can't find code_data.bin"
                                 " | status=" + kConnected + " | failed=0 | awake=0"},
               {"boxclosed", "box=none | watch=1"}})},
      {"更新 comes back once the box that refused the file is closed",
       Opened({{"press:empty", "answer=refused | update=0 | choose=1"},
               {"press:ok", "answer=nothing"},
               {"boxclosed", "update=1"},
               {"press:ok", "answer=start"}})},
      {"a new file is judged at once, also while the box about the last one is open",
       Opened({{"press:empty", "answer=refused | update=0"},
               {"choose:other.bin", "answer=yes | update=1"},
               {"press:empty", "answer=refused | box=message"}})},
      {"no thread for the job: said in the failure colour, and 更新 stays usable",
       Opened({{"press:ok", "answer=start"},
               {"nothread", "status=" + std::string(text::kUpdateCouldNotStart) +
                                " | failed=1 | update=1 | box=none"}})},
      {"a missing file is told before a missing device",
       Opened({{"press:missing:absent", "answer=refused | box=message | status=" + kConnected}})},
      {"1 GiB: too large from its size alone, with the size and the limit",
       Opened({{"press:1GiB", "answer=refused | status=" + std::string(text::kTooMuchData) +
                                  " | failed=1 | box=advice | boxtext=" + tooLarge1 +
                                  " | watch=0 | update=0"},
               {"boxclosed", "update=1 | failed=1"}})},
      {"over 2 GiB: the same, not a read error",
       Opened({{"press:3GiB", "answer=refused | status=" + std::string(text::kTooMuchData) +
                                  " | box=advice | boxtext=" + tooLarge3}})},
      {"an empty file: its own box",
       Opened({{"press:empty", "answer=refused | box=message | boxtext=" +
                                   std::string(text::kFileEmptyPrefix) + "code_data.bin" +
                                   std::string(text::kFileEmptySuffix)}})},
      {"a file that is there but may not be read: the read error with its cause",
       Opened({{"press:denied", "answer=refused | box=message | boxtext=" +
                                    std::string(text::kReadFilePrefix) + "code_data.bin" +
                                    std::string(text::kReadFileSuffix) + "\n(permission denied)"}})},
      {"a folder in the file's place: the read error",
       Opened({{"press:folder", "answer=refused | boxtext=" + std::string(text::kReadFilePrefix)}})},
      {"a device there without access still starts: the job says what is wrong",
       Opened({{"press:ok:denied", "answer=start"}})},
      {"no device: the status line says so; nothing starts, and 更新 stays usable",
       Opened({{"press:ok:absent", "answer=no device | status=" + kNoDeviceToUpdate +
                                       " | failed=1 | update=1 | box=none | watch=1"},
               {"look:0@100", "answer=probe"},
               {"probe:absent", "status=" + kConnectFailed + " | failed=0"},
               {"look:1@200", "answer=probe"},
               {"probe:present", "status=" + kConnected + " | failed=0"}})},
      {"no device since the dialog opened: the press still changes the status line",
       {{"look:0@0", "answer=probe"},
        {"probe:absent", "status=" + kConnectFailed + " | failed=0"},
        {"press:ok:absent", "answer=no device | status=" + kNoDeviceToUpdate + " | failed=1"},
        {"look:1@100", "answer=probe"},
        {"probe:present", "status=" + kConnected + " | failed=0"}}},
      {"a newer download is offered; taken, it is the file from then on",
       Opened({{"press:offer", "answer=ask | box=copy | boxtext=這個資料夾中有比 code_data.bin"
                               " | keeplabel=使用 code_data.bin"},
               {"take", "answer=start | box=none"},
               {"press:ok", "answer=start"}})},
      {"declined, the file is written; cancelled, nothing starts",
       Opened({{"press:offer", "answer=ask"},
               {"keep", "answer=start"},
               {"press:offer", "answer=ask"},
               {"cancel", "answer=nothing | box=none | update=1"}})},
      {"a download in place of a missing file has no keep answer",
       Opened({{"press:offer-only", "answer=ask | keeplabel="},
               {"keep", "answer=refused | box=message | boxtext=Can't find"}})},
      {"one update at a time; the file stays the running update's",
       Opened({{"press:ok", "answer=start"},
               {"start@0", "update=0"},
               {"press:ok", "answer=nothing"},
               {"choose:other.bin", "answer=no"},
               {"end:ok@10", "update=1"},
               {"choose:other.bin", "answer=yes"}})},
      {"a dropped file is taken as it is, a dropped folder gives its code_data.bin",
       Opened({{"drop:other.bin", "answer=yes | file=other.bin"},
               {"drop:unpacked/", "answer=yes | file=" + (std::filesystem::path("unpacked") /
                                                          "code_data.bin").string()}})},
      {"several dropped at once: a box asks for one, and the file stays",
       Opened({{"drop:a.bin,b.bin", "answer=yes | box=message | boxtext=" +
                                        std::string(text::kOneFileOnly) +
                                        " | file=code_data.bin"},
               {"boxclosed", "box=none | update=1"}})},
      {"nothing dropped is taken during an update",
       Opened({{"press:ok", "answer=start"},
               {"start@0", ""},
               {"drop:other.bin", "answer=no | box=none | file=code_data.bin"},
               {"drop:a.bin,b.bin", "answer=no | box=none"}})},
  });
}

// In the first case, the expectations place the erase at 0–15 % of the whole job and the write at
// 15–88 %. The erase at 50 % gives 7, the write at 25 % gives 15 + 0.25 × 73 ≈ 33, and only "done"
// reaches 100. In the second case, the write stopped at 8 of 20, which is 40 %, so 15 + 0.4 × 73 ≈
// 44 is the failed-at number, and the bar keeps 8 after the job set it to 0. In the last case,
// 70000 becomes 70000 − 65536 = 4464, 65536 becomes 0, and a position above the range is held at
// the range.
TEST(DialogModel, TheJobShowsItsStepTitleAndBarAndNoneOfItAfterTheEnd) {
  const std::string stopped(text::kUpdateStopped);
  PlayAll({
      // 5000 bytes: the erase of two sectors is about a sixth of the job.
      {"a whole update: the step line with the step's percentage and its warning, the whole "
       "job's in the title while the job runs (100 % while the restart goes out), plain after "
       "the end",
       Opened({{"press:ok", "answer=start"},
               {"start@0", "line=檔案: code_data.bin | linefile=code_data.bin | title=" + kTitle +
                               " | step=0 | steppercent=-1 | jobpercent=-1"},
               {"stage:erase@0", "line=步驟 1/2 清除中 0%　" + kNotUnplug +
                                     " | linefile= | title=0% - " + kTitle + " | step=1"},
               {"range:100", "bar=100/0"},
               {"pos:50@500", "bar=100/50 | line=步驟 1/2 清除中 50%　 | title=7% - " + kTitle +
                                  " | steppercent=50 | jobpercent=7"},
               // The erase ends on its sector count: neither number falls back.
               {"pos:2@600", "bar=100/2 | steppercent=50 | jobpercent=7"},
               // The step's number starts again; the title's does not.
               {"stage:write@700", "line=步驟 2/2 寫入中 0%　 | title=15% - " + kTitle +
                                       " | step=2 | steppercent=0 | jobpercent=15"},
               {"range:20", "bar=20/2"},
               {"pos:5@800", "bar=20/5 | line=步驟 2/2 寫入中 25%　 | jobpercent=33"},
               {"pos:20@900", "bar=20/20 | steppercent=100 | jobpercent=88"},
               {"pos:0@900", "bar=20/0"},
               {"stage:written@900", ""},
               // The header's page: the step stays full, the job short of its end.
               {"stage:header@900", "steppercent=100 | jobpercent=88 | step=2"},
               {"stage:done@950", "title=100% - " + kTitle + " | jobpercent=100"},
               {"status:" + std::string(text::kUpdateSucceeded), ""},
               {"end:ok@1000", "title=" + kTitle + " | jobpercent=-1 | step=0 | line=更新完成，共用時 1 秒"
                               " | status=" + std::string(text::kUpdateSucceeded) +
                               " | failed=0 | box=none | bar=20/0 | awake=0"}})},
      {"unplugged halfway: a red status, the bar where it stopped, the advice, the time line",
       Opened({{"press:ok", "answer=start"},
               {"start@0", ""},
               {"stage:erase@0", ""},
               {"pos:100@100", ""},
               {"pos:0@100", ""},
               {"stage:write@100", ""},
               {"range:20", ""},
               {"pos:8@200", "bar=20/8"},
               {"status:" + std::string(text::kWriteDataError), ""},
               {"pos:0@200", "bar=20/0"},
               {"status:" + std::string(text::kDatabaseWriteFailed), ""},
               {"end:write-failed@300",
                "status=" + std::string(text::kDatabaseWriteFailed) +
                    " | failed=1 | bar=20/8 | box=advice | boxtext=" +
                    FillIn(text::kAdviceIncomplete, {{"%again%", text::kAgainDialog}}) +
                    " | line=更新停止於步驟 2/2 寫入中 40%，共用時 | title=" + kTitle +
                    " | update=1 | failedat=44"},
               {"boxclosed", "box=none | failed=1 | bar=20/8 | failedat=44"},
               // Another file: the line and a taskbar button no longer tell of the failure.
               {"choose:other.bin", "answer=yes | failedat=-1 | line=檔案: code_data.bin"}})},
      {"a file the job cannot read after all: its message, and the line still tells of the "
       "file, since nothing was sent",
       Opened({{"press:ok", "answer=start"},
               {"start@0", ""},
               {"message", "answer=shown | line=檔案: code_data.bin | jobpercent=-1"},
               {"end:file-unreadable@10", "line=檔案: code_data.bin | failedat=-1 | failed=0"}})},
      {"gone during the erase: the bar stays in the erase's range",
       Opened({{"press:ok", "answer=start"},
               {"start@0", ""},
               {"stage:erase@0", ""},
               {"range:100", ""},
               {"pos:30@10", ""},
               {"status:" + std::string(text::kEraseMessageError), ""},
               {"pos:0@10", "bar=100/0"},
               {"end:erase-failed@20", "bar=100/30 | failed=1 | box=advice"}})},
      {"no device when the job began: nothing touched, so the bar is left as the job left it "
       "and the advice says nothing changed",
       Opened({{"press:ok", "answer=start"},
               {"start@0", ""},
               {"status:" + kConnectFailed, ""},
               {"status:" + std::string(text::kEraseFlashFailed), ""},
               {"end:no-device@10",
                "bar=100/0 | failed=1 | boxtext=" +
                    FillIn(text::kAdviceUnchanged, {{"%again%", text::kAgainDialog}})}})},
      {"the bar holds 16 bits, and a position never passes its range",
       Opened({{"press:ok", "answer=start"},
               {"start@0", ""},
               {"range:70000", "bar=4464/0"},
               {"pos:9000@1", "bar=4464/4464"},
               {"range:65536", "bar=0/0"},
               {"range:65377", "bar=65377/0"},
               {"pos:65000@2", "bar=65377/65000"},
               {"range:100", "bar=100/100"}})},
  });
}

// Close requests before, during and after an update. A request is asked once and can be answered
// either way. After a confirmed stop, the job's messages are dropped and the stop's text replaces
// the job's last status, unless the update succeeded. An update ending under the question takes
// the question away, and the system's request stops the update without asking.
TEST(DialogModel, ACloseDuringAnUpdateAsksThenStopsWithItsOwnText) {
  // The status shown after an update the user stopped.
  const std::string stopped(text::kUpdateStopped);
  PlayAll({
      {"no update: a close closes at once", Opened({{"close", "answer=close | leaveasks=0"}})},
      {"asked once; declined, the update goes on; confirmed, it stops, its messages are "
       "dropped, and the stop's text is the last word",
       Opened({{"press:ok", "answer=start"},
               {"start@0", "leaveasks=1"},
               {"stage:erase@0", ""},
               {"close", "answer=ask | box=close | boxtext=" + std::string(text::kConfirmClose)},
               {"close", "answer=ignore | leaveasks=1"},
               {"goon", "answer=keep | box=none | cancel=1"},
               {"message", "answer=shown"},
               {"close", "answer=ask | box=close"},
               {"stop", "answer=stop | box=none | cancel=0 | update=0 | choose=0 | leaveasks=0"},
               {"message", "answer=dropped"},
               {"close", "answer=ignore"},
               {"status:" + std::string(text::kEraseFlashFailed), ""},
               {"end:erase-failed@10", "answer=close | status=" + stopped + " | box=none"}})},
      {"an update that succeeds while stopping keeps its success",
       Opened({{"press:ok", "answer=start"},
               {"start@0", ""},
               {"close", "answer=ask"},
               {"stop", "answer=stop"},
               {"status:" + std::string(text::kUpdateSucceeded), ""},
               {"end:ok@10", "answer=close | status=" + std::string(text::kUpdateSucceeded)}})},
      {"an update that ends under the question takes it away; a late answer closes",
       Opened({{"press:ok", "answer=start"},
               {"start@0", ""},
               {"close", "answer=ask | box=close"},
               {"status:" + std::string(text::kUpdateSucceeded), ""},
               {"end:ok@10", "answer=stay | box=none | update=1"},
               {"stop", "answer=close"}})},
      {"the system ends the program: no question, the update stops, the stop's text",
       Opened({{"terminate", "answer=close"}})},
      {"... during an update, with or without the question open",
       Opened({{"press:ok", "answer=start"},
               {"start@0", ""},
               {"stage:erase@0", ""},
               {"close", "answer=ask | box=close"},
               {"terminate", "answer=stop | box=none | cancel=0"},
               {"terminate", "answer=keep"},
               {"end:erase-failed@10", "answer=close | status=" + stopped}})},
      {"a failure under the question: the advice takes its place",
       Opened({{"press:ok", "answer=start"},
               {"start@0", ""},
               {"stage:erase@0", ""},
               {"close", "answer=ask"},
               {"end:erase-failed@10", "answer=stay | box=advice | failed=1"}})},
  });
}

// A dialog with a line of its own for the several-devices note: the status
// line keeps the probe's text alone; the note stays through an update.
TEST(DialogModel, TheDeviceNoteMayHaveALineOfItsOwn) {
  // With KeepDeviceNoteApart, the count goes to deviceNote and the status keeps the probe's text
  // alone.
  DialogModel model;
  model.KeepDeviceNoteApart();
  // Two interfaces: the note counts 2.
  model.DeviceListLooked({"hid:0", "hid:1"}, {});
  model.Probed(ProbeOutcome::Busy, text::kDeviceBusy);
  EXPECT_EQ(model.View({}).status, text::kDeviceBusy);
  EXPECT_EQ(model.View({}).deviceNote, text::DeviceCountNote(2));
  // The text the status line would have shown without KeepDeviceNoteApart: the probe's text with
  // the note in full-width parentheses.
  EXPECT_EQ(text::DeviceStatusText(text::kDeviceBusy, 2),
            std::string(text::kDeviceBusy) + "（" + text::DeviceCountNote(2) + "）");
  // A later look, 10 ms on, with one interface: after its probe the note is empty.
  model.DeviceListLooked({"hid:0"}, Clock::time_point{} + milliseconds(10));
  model.Probed(ProbeOutcome::Present, text::kDeviceConnected);
  EXPECT_EQ(model.View({}).deviceNote, "");
}

// The default file found in none of the folders looked in: the line names
// them, and they are what a narrow line shortens, never the file's name; a
// file found is what gives way, before its size and date. A file the user
// named is told of alone.
TEST(DialogModel, TheLineNamesTheFoldersSearchedForTheDefaultFile) {
  DialogModel model;
  // The second folder holds the control byte 0x01, which the line shows escaped as the four
  // characters \x01.
  model.SetSearchedFolders({"C:/Users/A/Desktop", "C:/Program Files/GPS\x01"});
  model.ImageLooked(File("missing").image);
  // The folders follow the file's name inside full-width parentheses, joined by "、".
  EXPECT_EQ(model.View({}).progressLine,
            "找不到 code_data.bin（已找過 C:/Users/A/Desktop、C:/Program Files/GPS\\x01）");
  // A narrow line shortens the folder list, leaving the name the user must look for whole.
  EXPECT_EQ(model.View({}).lineCut, "C:/Users/A/Desktop、C:/Program Files/GPS\\x01");
  model.ImageLooked(File("ok").image);
  // Once the file is found, its name becomes the part to shorten, before its size and date.
  EXPECT_EQ(model.View({}).lineCut, "code_data.bin");
  // A partial download older than the file does not hold it back, and is
  // named as one that may go.
  model.ImageLooked(File("leftover").image);
  const std::string line = model.View({}).progressLine;
  // 5000 bytes shows as 4.9 KB: 5000 / 1024 ≈ 4.88, rounded to one place.
  EXPECT_EQ(line.rfind("檔案: code_data.bin (4.9 KB, ", 0), 0u) << line;
  // The partial download is named after "；" as an old, unfinished download that may be deleted.
  EXPECT_EQ(line.substr(line.find("；")), "；code_data.bin.part 是未完成的舊下載，可刪除");
  model.ImageLooked(File("offer-only").image);
  // With a copy to offer, the line names no folders.
  EXPECT_EQ(model.View({}).progressLine.find("已找過"), std::string::npos);
  // A file the user chose counts as given, so a missing one is told of alone.
  ASSERT_TRUE(model.FileChosen("code_data.bin"));
  model.ImageLooked(File("missing").image);
  EXPECT_EQ(model.View({}).progressLine, "找不到 code_data.bin");
}

TEST(DialogModel, AQuestionsAnswerClosesWithTheCodeOfItsRequest) {
  // A player is used only so its model is built the way the cases build theirs.
  ModelPlayer player;
  DialogModel& model = player.model();
  model.Probed(ProbeOutcome::Present, text::kDeviceConnected);
  // The overload without a look at the file, with a 10-byte check. The model was probed once, with
  // no device list looked at.
  ASSERT_EQ(model.UpdatePressed(ProbeOutcome::Present, CheckImageSize(10)),
            DialogModel::StartAction::Start);
  model.JobStarted({});
  // The request's code, 7, is kept while the question is open, and CloseCode gives it after the
  // answer.
  ASSERT_EQ(model.CloseRequested(7), DialogModel::CloseAction::Ask);
  ASSERT_EQ(model.CloseAnswered(true), DialogModel::AnswerAction::StopUpdate);
  EXPECT_EQ(model.CloseCode(), 7);
}

// Each box the model asks for has its own number, so that a front end can
// tell a new box from the one it shows, and one the model took away.
TEST(DialogModel, EachBoxHasANumberOfItsOwn) {
  DialogModel model;
  model.Probed(ProbeOutcome::Present, text::kDeviceConnected);
  const FileState missing = File("missing");
  // A missing file opens a message box.
  model.UpdatePressed(ProbeOutcome::Present, missing.image, missing.check);
  const uint64_t first = model.View({}).box.serial;
  // A shown box has a serial other than 0.
  EXPECT_NE(first, 0u);
  model.BoxClosed();
  // Once the box is closed, the view has no box and serial 0.
  EXPECT_EQ(model.View({}).box.serial, 0u);
  model.UpdatePressed(ProbeOutcome::Present, missing.image, missing.check);
  // The next box gets a larger serial than the one before, so a front end sees it as new even
  // though its kind and text are the same.
  EXPECT_GT(model.View({}).box.serial, first);
}

// The file line: the file before an update, the time taken after it, the
// file again once another one is chosen; a fresh look is asked for after
// each of those.
TEST(DialogModel, TheLineUnderTheStatusTellsOfTheFileBetweenUpdates) {
  DialogModel model;
  // A new model asks for a look at the file before anything else.
  EXPECT_TRUE(model.View({}).lookAtImage);
  model.ImageLooked(File("ok").image);
  // One look answers the request until the file may have changed again.
  EXPECT_FALSE(model.View({}).lookAtImage);
  EXPECT_EQ(model.View({}).progressLine.rfind("檔案: code_data.bin (4.9 KB, ", 0), 0u)
      << model.View({}).progressLine;
  model.Probed(ProbeOutcome::Present, text::kDeviceConnected);
  ASSERT_EQ(model.UpdatePressed(ProbeOutcome::Present, File("ok").image, File("ok").check),
            DialogModel::StartAction::Start);
  model.JobStarted({});
  model.JobStageBegins(JobStage::Erase, {});
  // Ended 3 seconds after the start, which the line gives as "共用時 3 秒" after the stopped step and
  // its percentage.
  model.JobEnded(UpdateOutcome::EraseFailed, Clock::time_point{} + std::chrono::seconds(3));
  EXPECT_EQ(model.View({}).progressLine.rfind("更新停止於步驟 1/2 清除中 0%，共用時 3 秒", 0), 0u)
      << model.View({}).progressLine;
  // After an update the file may have changed on disk, so a new look is asked for.
  EXPECT_TRUE(model.View({}).lookAtImage);
  // A chosen file counts as given, so no numbered copy of it is looked for.
  ASSERT_TRUE(model.FileChosen("elsewhere/other.bin"));
  EXPECT_TRUE(model.FileGiven());
  model.ImageLooked(ChooseGivenImage("elsewhere/other.bin"));
  // A given file that is not there: the line names it without its folder and names no searched
  // folders.
  EXPECT_EQ(model.View({}).progressLine, "找不到 other.bin");
}

// A front end whose file comes only from the user's choice: no "更新" before
// a file, nor while one is still on its way; a refused choice leaves no file
// behind, and neither touches a running update.
TEST(DialogModel, WithChoiceFirstUpdateWaitsForAFileThatHasArrived) {
  // The file is named and given, as a browser front end starts; ChoiceFirst then makes "更新" wait
  // for a choice.
  DialogModel model("code_data.bin", true);
  model.ChoiceFirst();
  model.Probed(ProbeOutcome::Present, text::kDeviceConnected);
  EXPECT_FALSE(model.View({}).updateEnabled);
  // No file has been chosen yet: the press does nothing, even with a present device and a good
  // check.
  EXPECT_EQ(model.UpdatePressed(ProbeOutcome::Present, File("ok").check),
            DialogModel::StartAction::Nothing);

  ASSERT_TRUE(model.ImageComing("/site/code_data.bin", 1234567));
  DialogView view = model.View({});
  // The byte count is shown with thousands separators: 1234567 as 1,234,567.
  EXPECT_EQ(view.progressLine, "正在下載 /site/code_data.bin　已收到 1,234,567 位元組");
  // lineFile is where the download comes from, so a renderer can keep it readable.
  EXPECT_EQ(view.lineFile, std::filesystem::path("/site/code_data.bin"));
  EXPECT_FALSE(view.updateEnabled);

  // A refused choice leaves no file: the line is empty, and "更新" stays greyed even after its box
  // is closed.
  ASSERT_TRUE(model.ChoiceRefused("not a database"));
  view = model.View({});
  EXPECT_EQ(view.box.kind, DialogBox::Kind::Message);
  EXPECT_EQ(view.box.text, "not a database");
  EXPECT_EQ(view.progressLine, "");
  EXPECT_FALSE(view.updateEnabled);
  model.BoxClosed();
  EXPECT_FALSE(model.View({}).updateEnabled);

  ASSERT_TRUE(model.FileChosen("code_data.bin"));
  // Once chosen and looked at, the file makes "更新" usable.
  model.ImageLooked(File("ok").image);
  EXPECT_TRUE(model.View({}).updateEnabled);
  ASSERT_EQ(model.UpdatePressed(ProbeOutcome::Present, File("ok").check),
            DialogModel::StartAction::Start);
  model.JobStarted({});
  model.JobStageBegins(JobStage::Erase, {});
  // During the job, neither a download nor a refusal is taken, and no box appears.
  EXPECT_FALSE(model.ImageComing("/site/other.bin", 10));
  EXPECT_FALSE(model.ChoiceRefused("late refusal"));
  EXPECT_EQ(model.View({}).box.kind, DialogBox::Kind::None);
  model.JobEnded(UpdateOutcome::Succeeded, {});
  // After the update a new download's line replaces the update's last line.
  ASSERT_TRUE(model.ImageComing("/site/other.bin", 0));
  EXPECT_EQ(model.View({}).progressLine, "正在下載 /site/other.bin　已收到 0 位元組");
}

}  // namespace
}  // namespace gps
