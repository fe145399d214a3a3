// Drives the rule editor dialog of a running Kestrevo.exe: finds its controls by their place
// in the design, reads and sets them, and drags its crosshair with real mouse input.
#pragma once

#include <windows.h>

#include <string>

#include "e2e/AppDriver.h"
#include "win/MessageIds.h"

namespace kvtest {

// Places of the dialog's controls in its client area (the design's coordinates; the group
// box's children are placed relative to it at 8, 11).
inline constexpr POINT kEdtCaption{80, 31};
inline constexpr POINT kEdtClass{80, 61};
inline constexpr POINT kEdtSize{80, 92};
inline constexpr POINT kChkForceTerminate{20, 123};
inline constexpr POINT kEdtProcName{94, 141};
inline constexpr POINT kChkMouseClk{20, 168};
inline constexpr POINT kEdtOffsetX{211, 188};
inline constexpr POINT kEdtOffsetY{260, 188};
inline constexpr POINT kBtnTest{301, 188};
inline constexpr POINT kBtnOk{136, 231};
inline constexpr POINT kBtnUploadRule{378, 139};
// The middle of the crosshair picture: panel at 378, 54, picture at 26, 22 in it, 32 x 32.
inline constexpr POINT kCrosshair{378 + 26 + 16, 54 + 22 + 16};

inline HWND FindEditor(DWORD pid) {
    for (HWND w : TopLevelsOf(pid))
        if (ClassOf(w) == L"TFrmNewItem") return w;
    return nullptr;
}

inline HWND WaitEditorShown(DWORD pid, DWORD timeoutMs = 10000) {
    HWND w = nullptr;
    WaitUntil([&] { return (w = FindEditor(pid)) != nullptr && IsWindowVisible(w); }, timeoutMs);
    return w && IsWindowVisible(w) ? w : nullptr;
}

inline POINT ClientToScreenPt(HWND w, POINT pt) {
    ClientToScreen(w, &pt);
    return pt;
}

// The windowed control whose top-left corner sits at that point of the dialog's client area.
inline HWND ControlAt(HWND dialog, POINT topLeft) {
    for (HWND c : Descendants(dialog)) {
        RECT r;
        GetWindowRect(c, &r);
        POINT p{r.left, r.top};
        ScreenToClient(dialog, &p);
        if (p.x == topLeft.x && p.y == topLeft.y) return c;
    }
    return nullptr;
}

inline std::wstring TextAt(HWND dialog, POINT topLeft) {
    return WindowText(ControlAt(dialog, topLeft));
}

inline void SetTextAt(HWND dialog, POINT topLeft, const std::wstring& text) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(ControlAt(dialog, topLeft), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                        SMTO_ABORTIFHUNG, 3000, &ignored);
}

inline bool CheckedAt(HWND dialog, POINT topLeft) {
    return SendMessageW(ControlAt(dialog, topLeft), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

inline bool EnabledAt(HWND dialog, POINT topLeft) {
    return IsWindowEnabled(ControlAt(dialog, topLeft)) != FALSE;
}

// A click as the button's own mouse handling would take it (the dialog's thread runs it).
inline void PressButtonAt(HWND dialog, POINT topLeft) {
    PostMessageW(ControlAt(dialog, topLeft), BM_CLICK, 0, 0);
}

// A click that returns once the dialog has handled it (the button sends its notice on).
inline void PressButtonAtSync(HWND dialog, POINT topLeft) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(ControlAt(dialog, topLeft), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
}

// Real mouse input --------------------------------------------------------------------------

inline void MouseInput(DWORD flags, POINT at) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    in.mi.dx = MulDiv(at.x, 65535, cx - 1);
    in.mi.dy = MulDiv(at.y, 65535, cy - 1);
    in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof in);
}

inline bool CursorAt(POINT at) {
    POINT p{};
    return GetCursorPos(&p) && p.x == at.x && p.y == at.y;
}

inline void MoveMouse(POINT to) {
    MouseInput(0, to);
    WaitUntil([&] { return CursorAt(to); }, 2000);
}

inline void PressLeft(POINT at) {
    MouseInput(MOUSEEVENTF_LEFTDOWN, at);
}
inline void ReleaseLeft(POINT at) {
    MouseInput(MOUSEEVENTF_LEFTUP, at);
}

// Moves in steps, as a hand does.
inline void DragTo(POINT from, POINT to, int steps = 8) {
    for (int i = 1; i <= steps; ++i) {
        POINT p{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps};
        MouseInput(0, p);
        Sleep(5);
    }
    WaitUntil([&] { return CursorAt(to); }, 2000);
}

inline bool Picking(HWND editor) {
    DWORD_PTR r = 0;
    return SendMessageTimeoutW(editor, kv::WM_KVQUERYPICKING, 0, 0, SMTO_ABORTIFHUNG, 3000, &r) && r == 1;
}

// The pick marker the program keeps in the registry while the crosshair is the arrow.
inline bool PickMarkerSet() {
    std::wstring v;
    return ReadRegValue(kSettingsKey, L"PickCursorActive", v) && v != L"0";
}

// The picture labels lblX and lblY are windowless: the dialog tells their texts on request.
class LabelReader {
public:
    LabelReader() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KvE2eLabelReader";
        RegisterClassW(&wc);
        wnd_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(wnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~LabelReader() { DestroyWindow(wnd_); }
    LabelReader(const LabelReader&) = delete;
    LabelReader& operator=(const LabelReader&) = delete;

    // 0: lblX, 1: lblY.
    std::wstring Read(HWND editor, int which) {
        got_.clear();
        DWORD_PTR r = 0;
        SendMessageTimeoutW(editor, kv::WM_KVQUERYEDITORLABEL, reinterpret_cast<WPARAM>(wnd_), which, SMTO_ABORTIFHUNG,
                            3000, &r);
        return got_;
    }

private:
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_COPYDATA) {
            auto* self = reinterpret_cast<LabelReader*>(GetWindowLongPtrW(w, GWLP_USERDATA));
            auto* data = reinterpret_cast<COPYDATASTRUCT*>(lp);
            if (self && data)
                self->got_.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
            return TRUE;
        }
        return DefWindowProcW(w, msg, wp, lp);
    }
    HWND wnd_ = nullptr;
    std::wstring got_;
};

}  // namespace kvtest
