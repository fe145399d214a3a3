// The main window: the rule list, the block history and counter, the switches, links and
// share buttons, the tray icon, and the life of the program from start-up to "退出".
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/ImgBtn.h"
#include "common/Obj_CommSkinLangForm.h"
#include "common/RegInfo.h"
#include "common/TextImageButton.h"
#include "editor/NewItemForm.h"
#include "online/RequestRunner.h"
#include "rules/Engine.h"
#include "rules/History.h"
#include "rules/RuleInfo.h"
#include "ui/Button.h"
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

class TFrmDizedAV final : public TCommSkinLangForm, public BlockRecorder, public RuleListObserver {
public:
    TFrmDizedAV();
    ~TFrmDizedAV() override;

    // Creates the window and its controls; FormCreate runs inside.
    void CreateForm();
    // Creates the rule editor dialog (once, right after the main window).
    void CreateEditor();

    // The rule list (the rows of lvData) and its re-entrant lock.
    RuleList& Rules() { return rules_; }
    RuleLockType& RuleLock() { return rules_.Lock(); }
    int LibBuildDate() const { return libBuildDate_; }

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
    void SavePrivateRules();
    // Loads PublicData.txt again in place of the public rules (the user's own rules stay,
    // after them) and shows its date; false, with nothing changed, when it cannot be read.
    bool ReloadPublicRules();
    void LoadBlockHistory();
    void ShowBlockedCount(int count);

    // BlockRecorder: one window the scan made disappear.
    void RecordBlock(const std::wstring& title, const std::wstring& exeName) override;

    // RuleListObserver: lvData mirrors the rule list row for row.
    void RowAppended(size_t index, const RuleRow& row) override;
    void RowChanged(size_t index, const RuleRow& row) override;
    void RowRemoved(size_t index) override;
    void RowsCleared() override;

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
    void AddHistoryRow();  // for the newest history line
    void HistoryCellText(int row, int col, std::wstring& text);
    void RuleCellText(int row, int col, std::wstring& text);
    void ReportBlockError();
    void PostSave();
    // The auto-block switch: the scan timer and the window-event hooks together.
    void SetScanning(bool on);
    // A timer tick, or a pass over the windows that window events named.
    void RunScan(bool timerTick, const std::vector<WinHandle>& named);
    // A window event asked for a pass: now, or at the end of the interval.
    void EventPassRequested();
    void RunEventPass();
    // The commands that send a request are off while one runs.
    void ShowRequestsBusy(bool busy);

    RuleList rules_;
    std::unique_ptr<TRegSoftInfo> RegSoftInfo;
    std::unique_ptr<HistoryStore> history_;  // HistoryLines and the file they mirror
    Win32Desktop desktop_;
    std::unique_ptr<ScanEngine> engine_;
    WindowEventHooks windowEvents_;  // popups scanned the moment they come up
    std::unique_ptr<RequestRunner> requests_;  // the update service, off the UI thread
    int libBuildDate_ = 0;
    std::array<int, 4> shownDigit_{-1, -1, -1, -1};  // imgNum1..imgNum4
    bool savePending_ = false;  // a WM_SAVEPRIVATEDATA is queued
    bool closed_ = false;       // FormClose has run: the rules, store and history are gone
    std::wstring blockError_;   // a history write that failed inside the running pass
    int tickDepth_ = 0;         // scan ticks running; above 1 inside a pass's message dispatch
    ULONGLONG lastEventPassAt_ = 0;  // GetTickCount64 of the last event pass
    bool reportingBlockError_ = false;
    bool loadingRules_ = false;           // a rule file is loading: lvData learns its rows at the end
    std::vector<uint32_t> historyRows_;   // lvBlockList's rows: indexes into HistoryLines
    int splitRow_ = -1;                   // the row whose cells splitCells_ holds
    HistoryCells splitCells_;
};

}  // namespace kv
