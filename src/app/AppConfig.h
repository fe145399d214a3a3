// The program's fixed values: version, build date, addresses, and the share addresses built
// from them. Header only, so the tests can check the addresses without the window.
#pragma once

#include <string>

#include "KestrevoVersion.h"  // generated from the file VERSION
#include "online/UpdateService.h"
#include "online/UrlEncode.h"
#include "win/MessageIds.h"

namespace kv {

inline constexpr wchar_t kAppTitle[] = L"Kestrevo";
inline constexpr wchar_t kMainCaption[] = L"Kestrevo v3.0";
inline constexpr wchar_t kMainClassName[] = L"TFrmDizedAV";
inline constexpr wchar_t kInstanceMutexName[] = L"DizedAV";
inline constexpr wchar_t kSoftVersion[] = L"" KV_VERSION_TEXT;
inline constexpr int SoftBuildDate = KV_BUILD_DATE;
inline constexpr wchar_t kAutoRunValueName[] = L"KESTREVO";
// The program's short address that the share texts carry.
inline constexpr wchar_t ShareLink[] = L"http://kestrevo.example/";
// Where the credit links lead.
inline constexpr wchar_t kCreditPageUrl[] = L"http://kestrevo.example/about";
inline constexpr wchar_t kCreditCaption[] = L"Kestrevo 项目主页";

// The update service's home page (UpdateServiceBaseUrl, online/UpdateService.h).
inline std::wstring WebsiteUrl() {
    return UpdateServiceBaseUrl() + L"/";
}

inline std::wstring WeiboShareUrl() {
    return L"http://service.weibo.com/share/share.php?title=" +
           UrlEncode(
               std::wstring(L"厌烦了各种没完没了的弹窗广告？Kestrevo还你一个干净的桌面。永久免费,强烈推荐Kestrevo") +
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
