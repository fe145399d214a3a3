// Program entry: one running instance per user, the main window, the skin, the message loop.
#include <windows.h>

#include <shellapi.h>

#include "app/AppConfig.h"
#include "app/MainForm.h"
#include "app/SingleInstance.h"
#include "ui/App.h"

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
    // Another instance runs: it was asked to come up, and this one leaves.
    if (!HasParameters() && !kv::ClaimSingleInstance()) return 0;

    kv::ui::Application app;
    app.title = kv::kAppTitle;
    {
        kv::TFrmDizedAV mainForm;
        app.SetMainForm(&mainForm);
        mainForm.CreateForm();
        mainForm.CreateEditor();
        mainForm.ApplySkin(mainForm.bsbsnsknfrm1, &mainForm, mainForm.bscmprsdsknlstbtn, mainForm.bssknbtn, L"");
        mainForm.bMouseDownToMoveClient(true);
        app.Run();
        app.SetMainForm(nullptr);
    }
    return 0;
}
