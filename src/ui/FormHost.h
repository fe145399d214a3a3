// What forms ask of the application object: where a failure in a handler is shown, the hint
// delay, which form is the main one, and ending the message loop. The application (App.h)
// builds on forms, so it implements this and registers itself while it lives.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

namespace kv::ui {

class Form;

class FormHost {
public:
    // The standard error box for a failure caught in an event handler.
    virtual void ShowException(const std::exception& e) = 0;
    virtual void ShowException(const std::wstring& text) = 0;
    // Tooltip initial delay for the hints of every form (ms).
    virtual int HintPause() const = 0;
    virtual Form* MainForm() const = 0;
    virtual void SetMainForm(Form* f) = 0;
    // Ends the message loop in order.
    virtual void Terminate() = 0;

protected:
    ~FormHost() = default;
};

// The registered host (the application), or null when there is none.
FormHost* CurrentFormHost();
void SetFormHost(FormHost* host);

// Runs a handler the way window procedures do: a std::exception is shown in the error
// box instead of propagating.
template <typename F>
void Guarded(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        if (auto* h = CurrentFormHost()) h->ShowException(e);
    } catch (...) {
        if (auto* h = CurrentFormHost()) h->ShowException(std::wstring(L"Unknown error"));
    }
}

}  // namespace kv::ui
