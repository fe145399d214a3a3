// The application object: title, main form, the message loop, and the program's message
// boxes. It is what forms know as their FormHost.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

#include "ui/FormHost.h"
#include "ui/Gdi.h"

namespace kv::ui {

class Form;

class Application final : public FormHost {
public:
    // Initialises Common Controls 6 and GDI+. One per process; Get() returns it.
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    static Application& Get();
    static Application* Instance();  // null before construction

    std::wstring title = L"";
    // Run() shows the main form unless this was cleared (a start in the tray).
    bool showMainForm = true;

    void SetMainForm(Form* f) override { mainForm_ = f; }
    Form* MainForm() const override { return mainForm_; }

    // Tooltip initial delay for the hints of every form (ms).
    int HintPause() const override { return hintPause_; }
    void SetHintPause(int ms);

    // Dispatches every message that is pending now, once; returns at once when none is.
    void ProcessMessages();
    // Ends the message loop in order (PostQuitMessage(0)).
    void Terminate() override;
    bool Terminated() const { return terminated_; }
    // Shows the main form (if allowed) and runs the message loop; returns the exit code.
    // Returns 0 at once when Terminate was called before.
    int Run();

    // The standard error box for a failure caught in an event handler.
    void ShowException(const std::exception& e) override;
    void ShowException(const std::wstring& text) override;
    // Replaces the error box (tests record instead of showing a modal box).
    void (*exceptionHook)(const std::wstring& text) = nullptr;

private:
    Form* mainForm_ = nullptr;
    int hintPause_ = 500;
    bool terminated_ = false;
    bool gdiplusStarted_ = false;
};

// The application title, or "" before there is an application.
std::wstring AppTitle();
// Modal message box owned by `owner` (null: the main form) with the application title.
int MsgBox(HWND owner, const std::wstring& text, UINT flags = MB_OK);
// Information box owned by the main form, caption = application title.
void ShowMessage(const std::wstring& text);
// Yes/No question box with the question icon; true exactly when the user answers Yes.
bool AskYesNo(HWND owner, const std::wstring& caption, const std::wstring& text);
// While a modal box or form of ours keeps `owner` disabled, puts that box above the owner
// and gives it the foreground; false when none is open.
bool BringModalPopupToFront(HWND owner);

}  // namespace kv::ui
