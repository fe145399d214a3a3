// The system's standard Open and Save As dialogs, for one file of a given kind.
#pragma once

#include <windows.h>

#include <string>

namespace kv {

struct FileDialogArgs {
    HWND owner = nullptr;
    std::wstring title;
    std::wstring filterName;     // e.g. "规则文件 (*.txt)"
    std::wstring filterPattern;  // e.g. "*.txt"
    std::wstring defaultExt;     // without the dot, e.g. "txt"
    std::wstring fileName;       // proposed name (Save As)
};

// The chosen file's full path; empty when the user cancelled.
std::wstring AskOpenFileName(const FileDialogArgs& args);
// The chosen file's full path (the user confirmed replacing an existing file); empty when
// the user cancelled.
std::wstring AskSaveFileName(const FileDialogArgs& args);

}  // namespace kv
