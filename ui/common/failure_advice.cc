/*
 * Turns the way an update job ended (a JobEnd) into what the front ends show. EndsInFailureText
 * and StopStatusText decide how the last status text reads, and Advice picks a shared text and
 * fills its "%again%" with the wording of the asking front end through FillIn. TooLargeText builds
 * the refusal of an oversized file, with both figures grouped by GroupedNumber.
 */
#include "ui/common/failure_advice.h"

#include "protocol/flash_layout.h"
#include "ui/common/fill_in.h"
#include "ui/common/guidance_texts.h"
#include "ui/common/image_file.h"

namespace gps {

// Success and the three file outcomes return false; every other outcome, NoDevice and DeviceBusy
// among them, counts as failure text.
bool EndsInFailureText(const JobEnd& end) {
  switch (end.outcome) {
    case UpdateOutcome::Succeeded:
    case UpdateOutcome::FileMissing:
    case UpdateOutcome::FileUnreadable:
    case UpdateOutcome::FileEmpty:
      return false;
    default:
      return true;
  }
}

std::string_view StopStatusText(const JobEnd& end) {
  // Success outranks the stop flag: a job that finished before the stop took hold gets no stop
  // text.
  if (!end.stoppedByUser || end.outcome == UpdateOutcome::Succeeded) return {};
  return text::kUpdateStopped;
}

std::string Advice(const JobEnd& end, FrontEnd frontEnd) {
  const std::string_view again =
      frontEnd == FrontEnd::Dialog ? text::kAgainDialog : text::kAgainCommandLine;
  // The stop check comes before the outcome, so a stop the user asked for never gets advice,
  // whatever the outcome.
  if (end.stoppedByUser) return {};
  switch (end.outcome) {
    case UpdateOutcome::Succeeded:
    case UpdateOutcome::FileMissing:
    case UpdateOutcome::FileUnreadable:
    case UpdateOutcome::FileEmpty:
    case UpdateOutcome::DeviceBusy:  // its text says what to do
      return {};
    case UpdateOutcome::TooLarge:
      return TooLargeText(end.fileName, end.fileSize);
    case UpdateOutcome::RestartFailed:
      return std::string(text::kAdviceRestart);
    case UpdateOutcome::NoDevice:
      return FillIn(text::kAdviceUnchanged, {{"%again%", again}});
    case UpdateOutcome::EraseFailed:
    case UpdateOutcome::WriteFailed:
      break;
  }
  // Only erase and write failures reach here; deviceTouched picks the text, e.g. a WriteFailed
  // after the erase command went out gives the incomplete-database advice.
  return FillIn(end.deviceTouched ? text::kAdviceIncomplete : text::kAdviceUnchanged,
                {{"%again%", again}});
}

std::string TooLargeText(std::string_view fileName, uint64_t size) {
  // A size equal to the limit is accepted and gives no text.
  if (size <= MAX_DATABASE_SIZE) return {};
  return FillIn(text::kTooLargeAdvice, {{"%name%", fileName},
                                        {"%size%", GroupedNumber(size)},
                                        {"%limit%", GroupedNumber(MAX_DATABASE_SIZE)}});
}

std::string GroupedNumber(uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before digit i when the digits left from i are a multiple of three: for
    // "16736256" (8 digits) that is before i=2 (6 left) and i=5 (3 left), giving "16,736,256".
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace gps
