// The program's fixed values: version, build date, addresses, and the share addresses built
// from them. Header only, so the tests can check the addresses without the window.
#pragma once

#include <string>

#include "KestrevoVersion.h"  // generated from the file VERSION
#include "online/UpdateService.h"
#include "online/UrlEncode.h"

namespace kv {

inline constexpr wchar_t kAppTitle[] = L"Kestrevo";
inline constexpr wchar_t kMainCaption[] = L"Kestrevo v3.0";
inline constexpr wchar_t kMainClassName[] = L"TFrmDizedAV";
inline constexpr wchar_t kInstanceMutexName[] = L"DizedAV";
inline constexpr wchar_t kSoftVersion[] = L"" KV_VERSION_TEXT;
inline constexpr int SoftBuildDate = KV_BUILD_DATE;
inline constexpr wchar_t kAutoRunValueName[] = L"KESTREVO";
inline constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\tessamir";

inline constexpr unsigned WM_SHOWMAINFORM = 0x0400 + 111;     // 1135
inline constexpr unsigned WM_SAVEPRIVATEDATA = 0x0400 + 112;  // 1136
// Asks the main window which digit counter picture imgNum<wParam> (1 = units .. 4 =
// thousands) shows; the answer is the digit, or -1. The pictures are windowless, so this is
// how a program outside (the end-to-end tests) reads the counter.
inline constexpr unsigned WM_KVQUERYDIGIT = 0x8000 + 0x210;
// Posted to the main window by the window-event hooks: a window came up, scan now.
inline constexpr unsigned WM_KVSCANREQUEST = 0x8000 + 0x211;
// Answered by the main window with the number of scan passes so far (ticks and event passes):
// how the benchmarks and the end-to-end tests see that a pass has run.
inline constexpr unsigned WM_KVQUERYPASSES = 0x8000 + 0x220;
// The shortest time between two passes asked for by window events. A popup that comes after
// a quiet moment is scanned at once; in a storm of events (a program retitling its window
// many times a second, a burst of windows) the passes are spaced by this much, which keeps
// the storm's cost to a few passes a second while the later windows of a burst wait at most
// this long.
inline constexpr unsigned kEventPassIntervalMs = 20;
// Asks the main window to end Kestrevo as "退出" does (a number no window of Kestrevo uses for
// anything else); the installer and the uninstaller send it before they replace or remove the
// program. wParam must be kExitRequestCode, so a stray message of this number (a broadcast,
// another program's own WM_APP message) does nothing. The answer is kExitRequestCode once the
// private rules are saved and the scan has stopped; the process ends right after. Anything
// else answers 0. It gives a sender no more than WM_CLOSE, which ends Kestrevo the same way;
// being above WM_USER, it is kept from processes of a lower integrity level by UIPI. The
// installer's script (installer/Kestrevo.nsi) holds both numbers too.
inline constexpr unsigned WM_KVEXITREQUEST = 0x8000 + 0x230;
inline constexpr unsigned kExitRequestCode = 0x4B564558;  // "KVEX"

// The program's short address that the share texts carry.
inline constexpr wchar_t ShareLink[] = L"http://kestrevo.example/";
// Where the credit links lead.
inline constexpr wchar_t kCreditPageUrl[] = L"http://kestrevo.example/about";
inline constexpr wchar_t kCreditCaption[] = L"Kestrevo 项目主页";

// The update service's home page (UpdateServiceBaseUrl, online/UpdateService.h).
inline std::wstring WebsiteUrl() { return UpdateServiceBaseUrl() + L"/"; }

inline std::wstring WeiboShareUrl() {
    return L"http://service.weibo.com/share/share.php?title=" +
           UrlEncode(std::wstring(L"厌烦了各种没完没了的弹窗广告？Kestrevo还你一个干净的桌面。永久免费,强烈推荐Kestrevo") +
                         ShareLink,
                     true);
}

inline std::wstring QzoneShareUrl() {
    return L"http://sns.qzone.qq.com/cgi-bin/qzshare/cgi_qzshare_onekey?url=" + UrlEncode(ShareLink, true) +
           L"&title=" + UrlEncode(L"推荐一款免费的Kestrevo", true) + L"&pics=&desc=" +
           UrlEncode(L"良心推荐,免费的Kestrevo", true) + L"&summary=" +
           UrlEncode(L"强烈推荐! 厌烦了各种没完没了的弹窗广告？ Kestrevo还你一个干净的桌面!", true);
}

}  // namespace kv
