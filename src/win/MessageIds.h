// Every window message of the program's own, in one place: each number has one meaning,
// whichever window answers it.
#pragma once

#include <iterator>

namespace kv {

// WM_USER and WM_APP as windows.h has them; this header stays portable for the tests that
// check the numbers.
inline constexpr unsigned kWmUser = 0x0400;
inline constexpr unsigned kWmApp = 0x8000;

// Sent by a second start to the running instance's main window: bring it up.
inline constexpr unsigned WM_SHOWMAINFORM = kWmUser + 111;  // 1135
// Posted to the main window after every change of the rule list: write PrivateData.txt.
inline constexpr unsigned WM_SAVEPRIVATEDATA = kWmUser + 112;  // 1136
// Answered by the main window with the digit one counter picture shows (wParam: 1 for imgNum1,
// the units, to 4), or -1. The pictures are windowless, so this is how a program outside (the
// end-to-end tests) reads the counter.
inline constexpr unsigned WM_KVQUERYDIGIT = kWmApp + 0x210;
// Posted to the main window by the window-event hooks: windows came up, scan them.
inline constexpr unsigned WM_KVSCANREQUEST = kWmApp + 0x211;
// Answered by the rule editor: wParam a window of the asking program, lParam 0 for lblX or 1
// for lblY. The dialog sends that window WM_COPYDATA (dwData = lParam, the label's UTF-16 text
// without a NUL) and answers 1. Its picture labels are windowless.
inline constexpr unsigned WM_KVQUERYEDITORLABEL = kWmApp + 0x212;
// Answered by the rule editor: 1 while a pick runs, else 0.
inline constexpr unsigned WM_KVQUERYPICKING = kWmApp + 0x213;
// Answered by the main window with the number of scan passes so far (ticks and event passes):
// how the benchmarks and the end-to-end tests see that a pass has run.
inline constexpr unsigned WM_KVQUERYPASSES = kWmApp + 0x220;
// Asks the main window to end Kestrevo as "退出" does; the installer and the uninstaller send it
// before they replace or remove the program. wParam must be kExitRequestCode, so a stray
// message of this number (a broadcast, another program's own WM_APP message) does nothing.
// The answer is kExitRequestCode once the private rules are saved and the scan has stopped;
// the process ends right after. Anything else answers 0. It gives a sender no more than
// WM_CLOSE, which ends Kestrevo the same way; being above WM_USER, it is kept from processes
// of a lower integrity level by UIPI. The installer's script (installer/Kestrevo.nsi) holds
// both numbers too.
inline constexpr unsigned WM_KVEXITREQUEST = kWmApp + 0x230;
inline constexpr unsigned kExitRequestCode = 0x4B564558;  // "KVEX"
// Posted by a request's worker to the request runner's own window: the answer is in.
inline constexpr unsigned WM_KVREQUESTDONE = kWmApp + 0x120;
// The controls' mouse-enter and mouse-leave notices.
inline constexpr unsigned WM_KVMOUSEENTER = kWmApp + 0x3E0;
inline constexpr unsigned WM_KVMOUSELEAVE = kWmApp + 0x3E1;
// The tray icon's notifications to its window.
inline constexpr unsigned WM_KVTRAYNOTIFY = kWmApp + 0x3F0;

namespace detail {
constexpr unsigned kMessageIds[] = {WM_SHOWMAINFORM,       WM_SAVEPRIVATEDATA, WM_KVQUERYDIGIT,  WM_KVSCANREQUEST,
                                    WM_KVQUERYEDITORLABEL, WM_KVQUERYPICKING,  WM_KVQUERYPASSES, WM_KVEXITREQUEST,
                                    WM_KVREQUESTDONE,      WM_KVMOUSEENTER,    WM_KVMOUSELEAVE,  WM_KVTRAYNOTIFY};
constexpr bool AllDistinct() {
    for (unsigned i = 0; i < std::size(kMessageIds); ++i)
        for (unsigned j = i + 1; j < std::size(kMessageIds); ++j)
            if (kMessageIds[i] == kMessageIds[j]) return false;
    return true;
}
}  // namespace detail
static_assert(detail::AllDistinct(), "two of the program's messages share a number");

}  // namespace kv
