// Program entry: one running instance per user, the main window, the skin, the message loop.
#include <windows.h>
#include <shellapi.h>

#include "app/AppConfig.h"
#include "app/MainForm.h"
#include "ui/App.h"
#include "win/Handles.h"

namespace {

// Any parameter at all switches the single-instance check off.
bool HasParameters() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv) LocalFree(argv);
    return argc > 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    kv::unique_handle instanceMutex;
    if (!HasParameters()) {
        instanceMutex.reset(CreateMutexW(nullptr, FALSE, kv::kInstanceMutexName));
        if (GetLastError() == ERROR_ALREADY_EXISTS) {
            // Another instance runs: bring its window up and leave.
            if (HWND running = FindWindowW(kv::kMainClassName, nullptr))
                SendMessageW(running, kv::WM_SHOWMAINFORM, 0, 0);
            return 0;
        }
    }

    kv::ui::Application app;
    app.title = kv::kAppTitle;
    {
        kv::TFrmDizedAV mainForm;
        app.SetMainForm(&mainForm);
        mainForm.CreateForm();
        mainForm.ApplySkin(mainForm.bsbsnsknfrm1, &mainForm, mainForm.bscmprsdsknlstbtn, mainForm.bssknbtn, L"");
        mainForm.bMouseDownToMoveClient(true);
        app.Run();
        app.SetMainForm(nullptr);
    }
    return 0;
}
