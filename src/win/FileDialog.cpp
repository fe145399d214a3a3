#include "win/FileDialog.h"

#include <commdlg.h>

#include <algorithm>
#include <vector>

namespace kv {

namespace {

std::wstring Ask(const FileDialogArgs& a, bool save) {
    // The filter is pairs of NUL-terminated strings, the whole list ending in a second NUL.
    std::wstring filter = a.filterName + L'\0' + a.filterPattern + L'\0' + L"所有文件 (*.*)" + L'\0' + L"*.*" + L'\0';
    std::vector<wchar_t> file(32768, L'\0');
    a.fileName.copy(file.data(), std::min(a.fileName.size(), file.size() - 1));
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = a.owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrTitle = a.title.empty() ? nullptr : a.title.c_str();
    ofn.lpstrDefExt = a.defaultExt.empty() ? nullptr : a.defaultExt.c_str();
    // The program's folder is its current one: the dialog must not move it elsewhere.
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                (save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    const BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    return ok ? std::wstring(file.data()) : std::wstring();
}

}  // namespace

std::wstring AskOpenFileName(const FileDialogArgs& args) {
    return Ask(args, false);
}

std::wstring AskSaveFileName(const FileDialogArgs& args) {
    return Ask(args, true);
}

}  // namespace kv
