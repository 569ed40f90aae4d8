// The station's rule on a pretend clock: tables of the event sequences a
// counter meets, and a long seeded run against devices whose truth the
// test knows.
#include "ui/common/station_rule.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace gps {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using D = StationRule::Decision;

const char* Word(D decision) {
  switch (decision) {
    case D::StartJob: return "start";
    case D::Returning: return "returning";
    case D::Done: return "done";
    case D::LeftAlone: return "left-alone";
    case D::Wait: return "wait";
  }
  return "?";
}

std::string Words(const std::vector<StationRule::Answer>& answers) {
  std::string words;
  for (const auto& answer : answers)
    words += (words.empty() ? "" : " ") + answer.key + ":" + Word(answer.decision);
  return words;
}

// One event and what the rule answers to it. `op`: '+' a device arrives
// (key, place, serial), '-' it leaves, 'r' its job ends having sent the
// restart, 'f' its job ends failed, 't' the clock moves on `seconds`.
struct Step {
  char op;
  std::string key;
  std::string place = {};
  std::string serial = {};
  std::string answers = {};
  int seconds = 0;
};

Step Plug(std::string key, std::string place, std::string serial, std::string answers) {
  return {'+', std::move(key), std::move(place), std::move(serial), std::move(answers)};
}
Step Unplug(std::string key) { return {'-', std::move(key)}; }
Step Restarted(std::string key, std::string answers) { return {'r', std::move(key), {}, {}, std::move(answers)}; }
Step Failed(std::string key, std::string answers) { return {'f', std::move(key), {}, {}, std::move(answers)}; }
Step Wait(int secs) { return {'t', {}, {}, {}, {}, secs}; }

TEST(StationRule, DecidesEachArrivalAsTheCounterNeeds) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"the restart returns after 1 s, at another node: done until it leaves again",
       {Plug("a", "1-1", "S1", "a:start"), Restarted("a", "a:done"), Unplug("a"), Wait(1),
        Plug("a2", "1-1", "S1", "a2:returning"), Unplug("a2"), Plug("a3", "1-1", "S1", "a3:start")}},
      {"the restart returns after 15 s",
       {Plug("a", "1-1", "S1", "a:start"), Restarted("a", "a:done"), Unplug("a"), Wait(15),
        Plug("a", "1-1", "S1", "a:returning")}},
      {"a failed restart report, and the device restarted all the same",
       {Plug("a", "1-1", "S1", "a:start"), Restarted("a", "a:done"), Unplug("a"), Wait(12),
        Plug("a", "1-1", "S1", "a:returning")}},
      {"no return: after the bound the place takes a new plug-in",
       {Plug("a", "1-1", "S1", "a:start"), Restarted("a", "a:done"), Unplug("a"), Wait(61),
        Plug("b", "1-1", "S1", "b:start")}},
      {"the same serial at another place is another device",
       {Plug("a", "1-1", "S1", "a:start"), Restarted("a", "a:done"),
        Plug("b", "1-2", "S1", "b:start"), Unplug("a"), Plug("c", "1-3", "S1", "c:start"),
        Plug("a", "1-1", "S1", "a:returning")}},
      {"no serial: known by its place",
       {Plug("a", "1-1", "", "a:start"), Restarted("a", "a:done"), Unplug("a"),
        Plug("b", "1-1", "", "b:returning"), Plug("c", "1-2", "", "c:start")}},
      {"another serial at the place of a restarting device is a new one",
       {Plug("a", "1-1", "S1", "a:start"), Restarted("a", "a:done"), Unplug("a"),
        Plug("b", "1-1", "S2", "b:start")}},
      {"unplugged during the restart: a plug-in there within the bound is taken for the return",
       {Plug("a", "1-1", "S1", "a:start"), Restarted("a", "a:done"), Unplug("a"), Wait(20),
        Plug("b", "1-1", "S1", "b:returning"), Unplug("b"), Plug("c", "1-1", "S1", "c:start")}},
      {"a second device during a job gets its own",
       {Plug("a", "1-1", "S1", "a:start"), Plug("b", "1-2", "S2", "b:start"),
        Restarted("b", "b:done"), Restarted("a", "a:done")}},
      {"unplug all during the jobs: nothing is awaited, the next plug-in is new",
       {Plug("a", "1-1", "S1", "a:start"), Plug("b", "1-2", "S2", "b:start"), Unplug("a"),
        Unplug("b"), Failed("a", ""), Failed("b", ""), Plug("c", "1-1", "S1", "c:start")}},
      {"a failed device is left alone until it is plugged in again",
       {Plug("a", "1-1", "S1", "a:start"), Failed("a", "a:left-alone"), Unplug("a"),
        Plug("a", "1-1", "S1", "a:start")}},
      {"back before its job's end is seen: decided by that end",
       {Plug("a", "1-1", "S1", "a:start"), Unplug("a"), Plug("a2", "1-1", "S1", "a2:wait"),
        Restarted("a", "a2:returning")}},
      {"back before its job's end, which failed: a new plug-in",
       {Plug("a", "1-1", "S1", "a:start"), Unplug("a"), Plug("a", "1-1", "S1", "a:wait"),
        Failed("a", "a:start")}},
      {"a leaving that was not seen: the place holds the newcomer",
       {Plug("a", "1-1", "S1", "a:start"), Restarted("a", "a:done"), Wait(70),
        Plug("b", "1-1", "S1", "b:returning")}},
      {"unknown place: the first arrival after the restart is its return; the next waits for "
       "an empty bus",
       {Plug("a", "", "", "a:start"), Restarted("a", "a:done"), Unplug("a"),
        Plug("a2", "", "", "a2:returning"), Plug("b", "", "", "b:wait"), Unplug("a2"),
        Unplug("b"), Plug("c", "", "", "c:start")}},
      {"unknown place: a device beside one that has restarted waits",
       {Plug("a", "", "S1", "a:start"), Restarted("a", "a:done"), Plug("b", "", "S2", "b:wait")}},
      {"unknown place: another serial is no return",
       {Plug("a", "", "S1", "a:start"), Restarted("a", "a:done"), Unplug("a"),
        Plug("b", "", "S2", "b:start"), Plug("a", "", "S1", "a:returning")}},
      {"unknown place: a second device during a job gets its own",
       {Plug("a", "", "", "a:start"), Plug("b", "", "", "b:start"), Restarted("a", "a:done"),
        Restarted("b", "b:done")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StationRule::Clock::time_point now{};
    StationRule rule([&now] { return now; });
    int index = 0;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(index++);
      switch (step.op) {
        case '+': EXPECT_EQ(Words(rule.Arrived({step.key, step.place, step.serial})), step.answers); break;
        case '-': rule.Left(step.key); break;
        case 'r': EXPECT_EQ(Words(rule.Ended(step.key, true)), step.answers); break;
        case 'f': EXPECT_EQ(Words(rule.Ended(step.key, false)), step.answers); break;
        case 't': now += seconds(step.seconds); break;
      }
    }
  }
}

// A counter's day on four ports, against devices whose truth the test
// knows: every device plugged in needs its update once; it restarts at the
// end (after up to 50 s away, or never comes back), its job may fail, the
// operator may pull it in the middle of its job, and unplugs it when it is
// shown done, failed or waiting. Serial numbers repeat and may be missing.
// The rule must start exactly one job for every plug-in it does not ask to
// wait, and none for a device back from its restart.
void Soak(bool placesKnown, uint32_t seed, int events) {
  SCOPED_TRACE(seed);
  std::mt19937 random(seed);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  StationRule::Clock::time_point now{};
  StationRule rule([&now] { return now; });
  const std::vector<std::string> serials = {"", "S1", "S2", "S3", "S4", "S5", "S6"};

  enum class Phase { Free, Updating, Away, Shown, Dead };
  struct Port {
    Phase phase = Phase::Free;
    std::string key;     // the attachment the rule knows, while attached
    std::string serial;
    int plugIn = 0;      // the plug-in the device belongs to
    StationRule::Clock::time_point back{};  // Away: when it returns
    StationRule::Clock::time_point free{};  // Dead: when the port may take another
    bool pendingEnd = false;                // its job runs (the device may be gone)
  };
  std::vector<Port> ports(4);
  std::map<std::string, std::size_t> portOf;  // key -> port
  std::map<int, int> jobs;                     // plug-in -> jobs started for it
  std::set<int> waited;                        // plug-ins told to wait
  int nextKey = 0, nextPlugIn = 0;
  auto place = [&](std::size_t port) {
    return placesKnown ? "1-" + std::to_string(port + 1) : std::string();
  };
  auto anyAway = [&] {
    for (const Port& p : ports)
      if (p.phase == Phase::Away || p.phase == Phase::Dead || p.pendingEnd) return true;
    return false;
  };
  // Applies the rule's answers to the ports.
  auto take = [&](const std::vector<StationRule::Answer>& answers, bool returning) {
    for (const auto& answer : answers) {
      Port& port = ports[portOf.at(answer.key)];
      switch (answer.decision) {
        case D::StartJob:
          ASSERT_FALSE(returning) << "a job for a device back from its restart: " << answer.key;
          ++jobs[port.plugIn];
          port.phase = Phase::Updating;
          port.pendingEnd = true;
          break;
        case D::Returning:
          ASSERT_TRUE(returning) << "a new plug-in taken for a return: " << answer.key;
          port.phase = Phase::Shown;
          break;
        case D::Done:
        case D::LeftAlone:
          port.phase = Phase::Shown;
          break;
        case D::Wait:
          waited.insert(port.plugIn);
          port.phase = Phase::Shown;
          break;
      }
    }
  };
  auto attach = [&](std::size_t i, bool returning) {
    Port& port = ports[i];
    port.key = "k" + std::to_string(nextKey++);
    portOf[port.key] = i;
    port.phase = Phase::Shown;  // until the rule says otherwise
    take(rule.Arrived({port.key, place(i), port.serial}), returning);
  };

  for (int event = 0; event < events; ++event) {
    now += milliseconds(random() % 3000);
    // A device back from its restart shows up as soon as it is back.
    for (std::size_t p = 0; p < ports.size(); ++p)
      if (ports[p].phase == Phase::Away && now >= ports[p].back) attach(p, true);
    const std::size_t i = random() % ports.size();
    Port& port = ports[i];
    switch (port.phase) {
      case Phase::Free:
        // Where the places are unknown, the operator plugs in the next
        // device only once no device is away in its restart, as the
        // station's view asks.
        if (!placesKnown && anyAway()) break;
        port.serial = serials[random() % serials.size()];
        port.plugIn = nextPlugIn++;
        attach(i, false);
        break;
      case Phase::Updating:
        if (chance(5)) {  // pulled in the middle of its job
          rule.Left(port.key);
          port.phase = Phase::Free;
          take(rule.Ended(port.key, false), false);
          port.pendingEnd = false;
        } else if (chance(20)) {  // its job fails
          take(rule.Ended(port.key, false), false);
          port.pendingEnd = false;
        } else {  // it restarts: the job's end may be seen before or after it leaves
          const bool leftFirst = chance(50);
          const std::string key = port.key;
          if (leftFirst) rule.Left(key);
          const Phase target = chance(10) ? Phase::Dead : Phase::Away;
          port.back = now + milliseconds(random() % 50000);
          port.free = now + StationRule::kReturnBound + seconds(1);
          take(rule.Ended(key, true), false);
          port.pendingEnd = false;
          if (!leftFirst) rule.Left(key);
          port.phase = target;
        }
        break;
      case Phase::Away:
        if (now >= port.back) attach(i, true);
        break;
      case Phase::Dead:
        if (now >= port.free) port.phase = Phase::Free;
        break;
      case Phase::Shown:
        if (chance(60)) {
          rule.Left(port.key);
          port.phase = Phase::Free;
        }
        break;
    }
    if (testing::Test::HasFatalFailure()) return;
  }
  for (const auto& [plugIn, count] : jobs) EXPECT_EQ(count, 1) << "plug-in " << plugIn;
  // Every plug-in got its job or was told to wait, never both; where the
  // places are known, none waits.
  for (int plugIn : waited) EXPECT_EQ(jobs.count(plugIn), 0u) << "plug-in " << plugIn;
  EXPECT_EQ(static_cast<int>(jobs.size() + waited.size()), nextPlugIn);
  if (placesKnown) {
    EXPECT_TRUE(waited.empty());
  }
  EXPECT_GT(nextPlugIn, events / 20);
}

TEST(StationRule, ASeededDayAtTheCounterUpdatesEachPlugInOnce) {
  for (uint32_t seed : {1u, 2u, 3u}) Soak(true, seed, 12000);
  for (uint32_t seed : {4u, 5u}) Soak(false, seed, 12000);
}

}  // namespace
}  // namespace gps
