/*
 * Decides from the instance guard whether a program goes on or refuses, and with which exit
 * status, user text and problem line. TakeSingleInstance acquires the guard, keeps it in the
 * returned object so it stays held while that object lives, and pairs it with its rule.
 */
#include "ui/common/single_instance.h"

#include "protocol/messages.h"
#include "text/shown_text.h"

namespace gps {

// Unavailable leaves the switch and takes the lock-failure rule below, with its problem passed
// through ShownText.
InstanceRule RuleFor(InstanceGuard::State state, std::string_view problem, bool placeUnsafe) {
  switch (state) {
    case InstanceGuard::State::Held:
      return {true, 0, {}, {}};
    case InstanceGuard::State::AlreadyRunning:
      return {false, kInstanceInUseStatus, std::string(text::kSoftwareInUse), {}};
    case InstanceGuard::State::Unavailable:
      break;
  }
  // What to check depends on whether the place was someone else's or the
  // system refused to make the lock.
  return {false, kInstanceNoLockStatus,
          std::string(placeUnsafe ? text::kInstanceLockFailed : text::kInstanceLockSystemFailed),
          ShownText(problem)};
}

// The problem, when set, goes on a second line under the text.
std::string RefusalText(const InstanceRule& rule) {
  return rule.problem.empty() ? rule.text : rule.text + "\n" + rule.problem;
}

InstanceRule RuleFor(const InstanceGuard& guard) {
  return RuleFor(guard.state(), guard.problem(), guard.placeUnsafe());
}

SingleInstance TakeSingleInstance() {
  SingleInstance instance;
  instance.guard = InstanceGuard::Acquire();
  instance.rule = RuleFor(*instance.guard);
  return instance;
}

}  // namespace gps
