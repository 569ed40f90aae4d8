#include "ui/win32/button_keys.h"

#include <algorithm>

namespace gps {
namespace {

// The dialogs of this thread that have keys: the hook's procedure has no
// other way to find them. Each thread runs its own modal loops.
thread_local std::vector<const ButtonKeys*> t_dialogs;

// WM_SYSKEYDOWN's lParam: bit 29 is set while Alt is held, bit 30 when the
// key was already down (a repeat).
constexpr LPARAM kAltDown = LPARAM{1} << 29;
constexpr LPARAM kRepeat = LPARAM{1} << 30;

}  // namespace

ButtonKeys::ButtonKeys(HWND dialog, std::initializer_list<std::pair<char, int>> keys)
    : m_dialog(dialog), m_keys(keys) {
  // MSGF_DIALOGBOX: the keys that the dialog manager's loops (the dialog's,
  // and any message box's) are about to take.
  m_hHook = SetWindowsHookExW(WH_MSGFILTER, Filter, nullptr, GetCurrentThreadId());
  if (m_hHook) t_dialogs.push_back(this);
}

ButtonKeys::~ButtonKeys() {
  if (!m_hHook) return;
  UnhookWindowsHookEx(m_hHook);
  t_dialogs.erase(std::remove(t_dialogs.begin(), t_dialogs.end(), this), t_dialogs.end());
}

LRESULT CALLBACK ButtonKeys::Filter(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const MSG*>(lParam);
  if (code == MSGF_DIALOGBOX && message && message->message == WM_SYSKEYDOWN &&
      (message->lParam & kAltDown)) {
    for (const ButtonKeys* keys : t_dialogs)
      if (keys->Press(*message)) return 1;  // neither translated nor dispatched
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool ButtonKeys::Press(const MSG& message) const {
  if (!message.hwnd || (message.hwnd != m_dialog && !IsChild(m_dialog, message.hwnd)))
    return false;
  // Ctrl with Alt is AltGr on many layouts: a character, not a button.
  if (GetKeyState(VK_CONTROL) < 0) return false;
  for (const auto& [letter, id] : m_keys) {
    if (message.wParam != static_cast<WPARAM>(letter)) continue;
    HWND button = GetDlgItem(m_dialog, id);
    if (!(message.lParam & kRepeat) && button && IsWindowEnabled(button) &&
        IsWindowVisible(button)) {
      SendMessageW(m_dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
    }
    return true;
  }
  return false;
}

}  // namespace gps
