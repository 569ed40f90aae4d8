// Alt plus a letter presses one of a dialog's buttons whose caption has no
// mnemonic. The dialog manager answers Alt+letter only with a caption's own
// "&U", which would change the caption; a message filter hook sees each key
// of the dialog's modal loop before the dialog manager does, and presses the
// button itself.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <utility>
#include <vector>

namespace gps {

class ButtonKeys {
 public:
  // From now on, on this thread: Alt + `letter` (upper case, as a virtual
  // key code) pressed in `dialog` or one of its controls clicks the button
  // with that id, when it is enabled; a greyed button's key is swallowed,
  // as a mnemonic's would be. Keys that repeat while held press nothing.
  ButtonKeys(HWND dialog, std::initializer_list<std::pair<char, int>> keys);
  ~ButtonKeys();
  ButtonKeys(const ButtonKeys&) = delete;
  ButtonKeys& operator=(const ButtonKeys&) = delete;

 private:
  static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam);
  // True when the key was one of ours.
  bool Press(const MSG& message) const;

  HWND m_dialog;
  std::vector<std::pair<char, int>> m_keys;
  HHOOK m_hHook = nullptr;
};

}  // namespace gps
