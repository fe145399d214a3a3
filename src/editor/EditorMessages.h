// Messages the rule editor dialog answers for programs outside (the end-to-end tests): its
// picture labels are windowless, so their texts cannot be read from the window tree.
#pragma once

namespace kv {

// wParam: a window of the asking program; lParam: 0 for lblX, 1 for lblY. The dialog sends
// that window WM_COPYDATA (dwData = lParam, the label's UTF-16 text without a NUL) and
// answers 1.
inline constexpr unsigned WM_KVQUERYEDITORLABEL = 0x8000 + 0x211;
// Answers 1 while a pick runs, else 0.
inline constexpr unsigned WM_KVQUERYPICKING = 0x8000 + 0x212;

}  // namespace kv
