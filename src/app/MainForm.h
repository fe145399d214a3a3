// The main window: the rule list, the block history and counter, the switches, links and
// share buttons, the tray icon, and the life of the program from start-up to "退出".
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgramSession.h"
#include "app/everyday/NeverTouchDialog.h"
#include "app/everyday/PauseTray.h"
#include "common/ImgBtn.h"
#include "common/Obj_CommSkinLangForm.h"
#include "common/RegInfo.h"
#include "common/TextImageButton.h"
#include "editor/NewItemForm.h"
#include "online/RequestRunner.h"
#include "rules/RuleInfo.h"
#include "ui/Button.h"
#include "ui/Edit.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/ListView.h"
#include "ui/PageControl.h"
#include "ui/Panel.h"
#include "ui/Skin.h"
#include "ui/Timer.h"
#include "ui/TrayIcon.h"
#include "win/Win32Desktop.h"
#include "win/WindowEvents.h"

namespace kv {

class TFrmDizedAV final : public TCommSkinLangForm, private SessionUi, private SessionHost {
public:
    TFrmDizedAV();
    ~TFrmDizedAV() override;

    // Creates the window and its controls; FormCreate runs inside.
    void CreateForm();
    // Creates the rule editor dialog (once, right after the main window).
    void CreateEditor();

    // The program's work: the rule list (the rows of lvData), its lock, the history, the scan.
    ProgramSession& Session() { return *session_; }
    RuleList& Rules() { return session_->Rules(); }
    RuleLockType& RuleLock() { return session_->RuleLock(); }
    int LibBuildDate() const { return session_->LibBuildDate(); }

    // Event handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
    void tmrCheckTimer();
    void btnNewItemClick();
    void btnModifyItemClick();
    void btnDeleteItemClick();
    void btnStartOnClick();
    void btnStartOffClick();
    void btnAutoBlockOnClick();
    void btnAutoBlockOffClick();
    void rztrycn1LButtonDown();
    void mniN1Click();
    void mniN3Click();
    void imgbtnCloseClick();
    void ImgBtn1Click();
    void lblwebsiteClick();
    void bsSkinLinkLabel2Click();
    void lblLinkClick();
    void lblLinkMouseEnter();
    void lblLinkMouseLeave();
    void TextImageButton4Click();
    void TextImageButton2Click();
    void btnProtectClick();
    void lblCheckUpdateClick();

    void ShowTrayBalloonOnce();
    void ShowBlockedCount(int count);

    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

    // The digit each counter picture shows, imgNum1 (units) to imgNum4; -1 before any.
    int ShownDigit(int picture) const;

    // Controls, named as in the window's design.
    ui::Image* imgMain = nullptr;
    TImgBtn* imgbtnClose = nullptr;
    TImgBtn* ImgBtn1 = nullptr;
    ui::Image *imgLogo = nullptr, *imgMainIcon = nullptr, *imgBigTitle = nullptr, *imgGrid = nullptr;
    ui::Label *lbl6 = nullptr, *lblSoftVersion = nullptr, *Label1 = nullptr;
    ui::Image *imgNum4 = nullptr, *imgNum3 = nullptr, *imgNum2 = nullptr, *imgNum1 = nullptr;
    ui::Label* lbl1 = nullptr;
    TTextImageButton *btnStartOn = nullptr, *btnStartOff = nullptr;
    ui::Label* Label5 = nullptr;
    TTextImageButton *btnAutoBlockOn = nullptr, *btnAutoBlockOff = nullptr;
    ui::Label* Label3 = nullptr;
    TTextImageButton *TextImageButton4 = nullptr, *TextImageButton2 = nullptr;
    TTextImageButton *btnProtect = nullptr, *TextImageButton1 = nullptr;
    ui::Label* lbl4 = nullptr;
    ui::SkinLabel *lblCheckUpdate = nullptr, *lblwebsite = nullptr, *bsSkinLinkLabel2 = nullptr;
    ui::Panel* pnl1 = nullptr;
    ui::PageControl* pgcMain = nullptr;
    ui::TabSheet *tsMain = nullptr, *tsHistory = nullptr, *tsTellAd = nullptr, *tsAbout = nullptr;
    ui::ListView* lvData = nullptr;
    ui::Button *btnNewItem = nullptr, *btnDeleteItem = nullptr, *btnModifyItem = nullptr;
    ui::Label* lblLink = nullptr;
    ui::ListView* lvBlockList = nullptr;
    ui::Label *lblAboutSoftVer = nullptr, *lblAboutSoftUpdate = nullptr, *lblAboutLibUpdate = nullptr;
    ui::Timer* tmrCheck = nullptr;
    ui::Timer* tmrEventPass = nullptr;
    ui::Timer* tmrPause = nullptr;
    ui::Edit* edtFindHistory = nullptr;
    std::unique_ptr<TFrmNeverTouch> FrmNeverTouch;  // the never-touch list's dialog
    ui::TrayIcon* rztrycn1 = nullptr;
    ui::CompressedSkinList* bscmprsdsknlstbtn = nullptr;
    ui::SkinData* bssknbtn = nullptr;
    ui::BusinessSkinForm* bsbsnsknfrm1 = nullptr;
    std::unique_ptr<TFrmNewItem> FrmNewItem;  // the rule editor dialog

protected:
    void CreateControls() override;

private:
    void CreateRulePage();
    void CreateHistoryPage();
    void CreateTellAdPage();
    void CreateAboutPage();
    // The commands that send a request are off while one runs.
    void ShowRequestsBusy(bool busy);
    // The list menus, the find box and the tray's pause (app/everyday).
    void AttachEverydayTools();
    void UpdateTrayMenu();
    void ShowNeverTouchList();

    // SessionUi.
    void ShowMessage(const std::wstring& text) override;
    void ShowError(const std::wstring& text) override;
    bool AskYesNo(const std::wstring& caption, const std::wstring& text) override;
    void RuleRowsChanged(size_t count) override;
    void RuleRowChanged(size_t index) override;
    void RuleRowRemoved(size_t index) override;
    void HistoryRowsChanged(size_t count) override;
    void CounterChanged(int shown) override;
    void LibBuildDateChanged(const std::wstring& shown) override;
    void PauseChanged(bool paused, uint64_t untilMs) override;
    // SessionHost.
    void PostSave() override;
    void SetScanTimer(bool on) override;
    void StartEventPassTimer(uint32_t ms) override;
    void StopEventPassTimer() override;
    void StartPauseTimer(uint64_t ms) override;
    void StopPauseTimer() override;
    uint64_t NowMs() override;
    int64_t WallClock() override;
    void Terminate() override;

    std::unique_ptr<TRegSoftInfo> RegSoftInfo;
    Win32Desktop desktop_;
    WindowEventSource events_;  // popups scanned the moment they come up
    std::unique_ptr<ProgramSession> session_;
    std::unique_ptr<RequestRunner> requests_;  // the update service, off the UI thread
    std::unique_ptr<PauseTray> pauseTray_;
    std::array<int, 4> shownDigit_{-1, -1, -1, -1};  // imgNum1..imgNum4
};

}  // namespace kv
