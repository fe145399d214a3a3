/*
 * Builds the main window of a popup blocker and connects it to the ProgramSession that does the
 * work. CreateForm sets the event handlers and creates the borderless window; CreateControls lays
 * out the side column, the four tab pages, the timers, the tray icon and the skin; FormCreate then
 * builds the session with this form as both its window and its host, and loads the data. The
 * session calls back through the SessionUi and SessionHost overrides to refresh the owner-data
 * lists, the counter and the timers, and the timers and WndProc messages call into the session.
 * CreateEditor uses session_ and requests_, so it must run after FormCreate. The window's close
 * command only hides it to the tray; the tray's 退出 item is the way the program ends.
 */
#include "app/MainForm.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <stdexcept>

#include "app/AppConfig.h"
#include "app/SingleInstance.h"
#include "app/everyday/HistoryTools.h"
#include "app/everyday/RuleListTools.h"
#include "online/UpdateCommands.h"
#include "ui/App.h"
#include "win/Registry.h"
#include "win/Shell.h"
#include "win/TextFile.h"

namespace kv {

namespace {

// Every picture is a PNG resource, looked up by name under the resource type "PNG".
ui::Picture Png(const wchar_t* name) {
    return ui::Picture::FromResource(name, L"PNG");
}

// Starts from the library's default font, so the face stays the default; only height, weight and
// colour are set.
ui::Font TextFont(COLORREF color, int height = 12, bool bold = false) {
    ui::Font f = ui::DefaultFont();
    f.height = height;
    f.bold = bold;
    f.color = color;
    return f;
}

const COLORREF kDarkText = RGB(51, 65, 65);
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kLinkText = RGB(24, 110, 104);
const COLORREF kSilver = RGB(192, 192, 192);

}  // namespace

// session_ is declared after desktop_ and events_, which FormCreate passes to it, so the default
// destructor destroys the session before them.
TFrmDizedAV::TFrmDizedAV() = default;

TFrmDizedAV::~TFrmDizedAV() = default;

// The handlers are assigned before Create, so onCreate is already in place when Create raises it.
void TFrmDizedAV::CreateForm() {
    onCreate = [this](ui::Component*) { ui::Guarded([this] { FormCreate(); }); };
    onShow = [this](ui::Component*) { FormShow(); };
    onClose = [this](ui::Component*) { FormClose(); };
    ui::FormCreateArgs args;
    args.windowClass = kMainClassName;
    args.caption = kMainCaption;
    // This matches the 652×435 background image, which is stretched over the whole client area.
    args.clientWidth = 652;
    args.clientHeight = 435;
    // With no system caption, the window draws its own close and minimize buttons (imgbtnClose,
    // ImgBtn1).
    args.style = ui::FormStyle::Borderless;
    args.centered = true;
    args.taskbarButton = true;
    args.color = kWhite;
    args.icon = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON");
    Create(args);
}

void TFrmDizedAV::CreateEditor() {
    // Rules() dereferences session_ and requests_ is read here, so this only works after
    // FormCreate has built both.
    FrmNewItem = std::make_unique<TFrmNewItem>(NewItemFormArgs{&Rules(), Hwnd(), kSettingsKey, requests_.get()});
    FrmNewItem->CreateForm();
    // The scan keeps running while the editor is open and leaves it alone.
    session_->Engine().SetOwnWindows(ToWinHandle(Hwnd()), ToWinHandle(FrmNewItem->Hwnd()));
}

// Layout ------------------------------------------------------------------------------------

void TFrmDizedAV::CreateControls() {
    // The background is created first, so the controls created after it sit above it.
    ui::ImageCreateArgs bg;
    bg.parent = this;
    bg.name = L"imgMain";
    bg.bounds = {0, 0, 652, 435};
    bg.picture = Png(L"MAIN_BG");
    bg.stretch = true;
    imgMain = ui::Image::Create(bg);

    ImgBtnCreateArgs close;
    close.parent = this;
    close.name = L"imgbtnClose";
    close.bounds = {625, 0, 27, 27};
    close.tag = -1;
    close.pic = Png(L"CAP_CLOSE");
    close.picUp = Png(L"CAP_CLOSE_UP");
    close.picDown = Png(L"CAP_CLOSE_DOWN");
    imgbtnClose = TImgBtn::Create(close);
    imgbtnClose->onClick = [this](ui::Component*) { imgbtnCloseClick(); };

    // Copies the close button's arguments, so parent and tag carry over; it sits at x 592, and its
    // 27 pixels end at 619, six pixels left of the close button at 625.
    ImgBtnCreateArgs minimize = close;
    minimize.name = L"ImgBtn1";
    minimize.bounds = {592, 0, 27, 27};
    minimize.visible = false;  // FormShow makes it visible
    minimize.pic = Png(L"CAP_MIN");
    minimize.picUp = Png(L"CAP_MIN_UP");
    minimize.picDown = Png(L"CAP_MIN_DOWN");
    ImgBtn1 = TImgBtn::Create(minimize);
    ImgBtn1->onClick = [this](ui::Component*) { ImgBtn1Click(); };

    // Each picture takes its size from its own PNG, so only the position is given.
    auto picture = [this](const wchar_t* name, const wchar_t* res, int x, int y) {
        ui::ImageCreateArgs a;
        a.parent = this;
        a.name = name;
        a.picture = Png(res);
        a.bounds = {x, y, a.picture.Width(), a.picture.Height()};
        a.autoSize = true;
        return ui::Image::Create(a);
    };
    imgLogo = picture(L"imgLogo", L"LOGO", 8, 8);
    imgMainIcon = picture(L"imgMainIcon", L"MAIN_ICON", 24, 48);
    imgBigTitle = picture(L"imgBigTitle", L"BIG_TITLE", 106, 64);
    imgGrid = picture(L"imgGrid", L"GRID", 522, 64);

    auto label = [this](const wchar_t* name, const std::wstring& text, int x, int y, const ui::Font& font) {
        ui::LabelCreateArgs a;
        a.parent = this;
        a.name = name;
        a.text = text;
        a.bounds = {x, y, 0, 0};
        a.font = font;
        return ui::Label::Create(a);
    };
    lbl6 = label(L"lbl6", L"Kestrevo", 44, 8, TextFont(kWhite, 16, true));
    lblSoftVersion = label(L"lblSoftVersion", L"", 143, 10, TextFont(RGB(200, 230, 226), 12));
    Label1 = label(L"Label1", L"已拦截:", 461, 70, TextFont(kWhite, 14, true));

    // The digit images start with no picture; ShowBlockedCount loads one per digit. They are 28
    // pixels apart, with imgNum4 (thousands) on the left and imgNum1 (units) on the right.
    auto digit = [this](const wchar_t* name, int x, bool transparent) {
        ui::ImageCreateArgs a;
        a.parent = this;
        a.name = name;
        a.bounds = {x, 69, 18, 20};
        a.autoSize = true;  // NUM2 and NUM7 are narrower
        (void)transparent;  // PNG alpha: every digit draws over the grid
        return ui::Image::Create(a);
    };
    imgNum4 = digit(L"imgNum4", 526, false);
    imgNum3 = digit(L"imgNum3", 554, false);
    imgNum2 = digit(L"imgNum2", 582, false);
    imgNum1 = digit(L"imgNum1", 610, true);

    // Each switch is a pair of buttons, on and off. FormCreate moves the off button onto the on
    // button's x, so the pair covers one place and the code shows only one of them at a time.
    auto switchButton = [this](const wchar_t* name, int x, int y, bool on, bool visible) {
        TextImageButtonCreateArgs a;
        a.parent = this;
        a.name = name;
        a.bounds = {x, y, 70, 25};
        a.visible = visible;
        a.bitmap = Png(on ? L"SWITCH_ON" : L"SWITCH_OFF");
        a.bitmapOver = Png(on ? L"SWITCH_ON_OVER" : L"SWITCH_OFF_OVER");
        a.bitmapDown = Png(on ? L"SWITCH_ON_DOWN" : L"SWITCH_OFF_DOWN");
        return TTextImageButton::Create(a);
    };
    lbl1 = label(L"lbl1", L"开机运行", 461, 128, TextFont(kDarkText, 13));
    // The off buttons start hidden; FormCreate shows the one that matches the registry, and the
    // pause state decides for the auto-block pair.
    btnStartOn = switchButton(L"btnStartOn", 535, 122, true, true);
    btnStartOff = switchButton(L"btnStartOff", 560, 122, false, false);
    btnStartOn->onClick = [this](ui::Component*) { btnStartOnClick(); };
    btnStartOff->onClick = [this](ui::Component*) { btnStartOffClick(); };

    Label5 = label(L"Label5", L"自动拦截", 461, 168, TextFont(kDarkText, 13));
    btnAutoBlockOn = switchButton(L"btnAutoBlockOn", 535, 165, true, true);
    btnAutoBlockOff = switchButton(L"btnAutoBlockOff", 560, 165, false, false);
    btnAutoBlockOn->onClick = [this](ui::Component*) { btnAutoBlockOnClick(); };
    btnAutoBlockOff->onClick = [this](ui::Component*) { btnAutoBlockOffClick(); };

    Label3 = label(L"Label3", L"支持与反馈", 461, 214, TextFont(kDarkText, 13));

    // Three pictures come from one base name, e.g. SHARE_WEIBO, SHARE_WEIBO_OVER and
    // SHARE_WEIBO_DOWN.
    auto share = [this](const wchar_t* name, const wchar_t* res, int y, const wchar_t* hint) {
        TextImageButtonCreateArgs a;
        a.parent = this;
        a.name = name;
        a.bounds = {454, y, 190, 44};
        a.hint = hint;
        a.autoSize = true;
        a.handCursor = true;
        std::wstring base = res;
        a.bitmap = Png(base.c_str());
        a.bitmapOver = Png((base + L"_OVER").c_str());
        a.bitmapDown = Png((base + L"_DOWN").c_str());
        return TTextImageButton::Create(a);
    };
    TextImageButton4 = share(L"TextImageButton4", L"SHARE_WEIBO", 239, L"分享到新浪微博");
    TextImageButton2 = share(L"TextImageButton2", L"SHARE_QZONE", 288, L"分享到QQ空间");
    TextImageButton4->onClick = [this](ui::Component*) { TextImageButton4Click(); };
    TextImageButton2->onClick = [this](ui::Component*) { TextImageButton2Click(); };

    auto blueButton = [this](const wchar_t* name, const wchar_t* caption, int x, int y, bool visible) {
        TextImageButtonCreateArgs a;
        a.parent = this;
        a.name = name;
        a.bounds = {x, y, 172, 34};
        a.visible = visible;
        a.autoSize = true;
        a.caption = caption;
        a.font = TextFont(kWhite, 12);
        a.font.face = L"Arial";
        a.bitmap = Png(L"BTN_BLUE");
        a.bitmapOver = Png(L"BTN_BLUE_OVER");
        a.bitmapDown = Png(L"BTN_BLUE_DOWN");
        a.bitmapDisabled = Png(L"BTN_BLUE_DISABLED");
        a.smallIcon = Png(L"ICON_UPDATE");
        return TTextImageButton::Create(a);
    };
    btnProtect = blueButton(L"btnProtect", L"更新数据库", 459, 345, true);
    btnProtect->onClick = [this](ui::Component*) { btnProtectClick(); };
    // This button is created hidden and gets no click handler here.
    TextImageButton1 = blueButton(L"TextImageButton1", L"举报弹窗", 349, 361, false);

    lbl4 = label(L"lbl4", L"保持随时更新的好习惯哦!", 476, 382, TextFont(kSilver, 12));

    // A null hint becomes an empty string, so callers can pass nullptr for links without a
    // tooltip.
    auto link = [this](const wchar_t* name, const std::wstring& text, int x, int y, const wchar_t* hint) {
        ui::LabelCreateArgs a;
        a.parent = this;
        a.name = name;
        a.text = text;
        a.bounds = {x, y, 0, 0};
        a.hint = hint ? hint : L"";
        a.tag = 99;  // keeps its own font and colour under the skin
        a.font = TextFont(kLinkText, 12);
        a.font.underline = true;
        return ui::CreateSkinLinkLabel(a);
    };
    lblCheckUpdate = link(L"lblCheckUpdate", L"软件更新", 16, 414, L"检查软件新版本");
    lblCheckUpdate->onClick = [this](ui::Component*) { lblCheckUpdateClick(); };
    lblwebsite = link(L"lblwebsite", L"官方网站", 87, 414, nullptr);
    lblwebsite->onClick = [this](ui::Component*) { lblwebsiteClick(); };
    bsSkinLinkLabel2 = link(L"bsSkinLinkLabel2", kCreditCaption, 553, 414, nullptr);
    bsSkinLinkLabel2->onClick = [this](ui::Component*) { bsSkinLinkLabel2Click(); };

    // The panel holds the tab pages on the left, 439 pixels wide, leaving the column from x 454 on
    // for the switches and buttons.
    ui::PanelCreateArgs panel;
    panel.parent = this;
    panel.name = L"pnl1";
    panel.bounds = {0, 108, 439, 300};
    panel.color = kWhite;
    pnl1 = ui::Panel::Create(panel);

    ui::PageControlCreateArgs pages;
    pages.parent = pnl1;
    pages.name = L"pgcMain";
    pages.bounds = {4, 8, 433, 293};
    pgcMain = ui::PageControl::Create(pages);
    // Plain tab sheets: they take no skin, and a press on a page never moves the window.
    tsMain = pgcMain->AddPage(L"广告拦截");
    tsMain->name = L"tsMain";
    tsHistory = pgcMain->AddPage(L"拦截记录");
    tsHistory->name = L"tsHistory";
    tsTellAd = pgcMain->AddPage(L"举报弹窗");
    tsTellAd->name = L"tsTellAd";
    tsAbout = pgcMain->AddPage(L"关于");
    tsAbout->name = L"tsAbout";
    CreateRulePage();
    CreateHistoryPage();
    CreateTellAdPage();
    CreateAboutPage();

    // Each tick hands over to session_->Tick(); the session turns the timer on and off through
    // SetScanTimer.
    tmrCheck = ui::Timer::Create(
        this, 360, [this](ui::Timer*) { tmrCheckTimer(); }, false);
    tmrCheck->name = L"tmrCheck";
    // The trailing event pass of a burst that came too soon after the last one.
    tmrEventPass = ui::Timer::Create(
        this, kEventPassIntervalMs, [this](ui::Timer*) { session_->EventPassTimer(); }, false);
    // The end of a pause.
    tmrPause = ui::Timer::Create(
        this, 1000, [this](ui::Timer*) { session_->PauseTimer(); }, false);

    // This first menu is replaced by UpdateTrayMenu once the session and the pause items exist.
    ui::TrayIconCreateArgs tray;
    tray.owner = this;
    tray.name = L"rztrycn1";
    tray.icon = LoadIconW(GetModuleHandleW(nullptr), L"MAINICON");
    tray.hint = L"Kestrevo已最小化";
    // An item captioned "-" with no action is the menu separator.
    tray.menu = {{L"显示", [this] { mniN1Click(); }}, {L"-", nullptr}, {L"退出", [this] { mniN3Click(); }}};
    tray.hideOnMinimize = true;
    rztrycn1 = ui::TrayIcon::Create(tray);
    rztrycn1->onLButtonDown = [this] { rztrycn1LButtonDown(); };

    // The skin is a chain: the compressed list feeds the skin data, and the skin data feeds the
    // skin form that draws the window.
    bscmprsdsknlstbtn = ui::CompressedSkinList::Create(this);
    bscmprsdsknlstbtn->name = L"bscmprsdsknlstbtn";
    bssknbtn = ui::SkinData::Create(this);
    bssknbtn->name = L"bssknbtn";
    bssknbtn->SetSkinList(bscmprsdsknlstbtn);
    bssknbtn->SkinIndex = 0;
    bssknbtn->EnableSkinEffects = true;
    bssknbtn->AeroBlurEnabled = true;
    bssknbtn->DlgTreeViewDrawSkin = true;
    bssknbtn->DlgTreeViewItemSkinDataName = L"listbox";
    bssknbtn->DlgListViewDrawSkin = true;
    bssknbtn->DlgListViewItemSkinDataName = L"listbox";
    bsbsnsknfrm1 = ui::BusinessSkinForm::Create(this);
    bsbsnsknfrm1->name = L"bsbsnsknfrm1";
    bsbsnsknfrm1->SetSkinData(bssknbtn);
    bsbsnsknfrm1->HideCaptionButtons = true;
    bsbsnsknfrm1->DisableSystemMenu = true;
    bsbsnsknfrm1->UseDefaultSysMenu = true;
    bsbsnsknfrm1->borderIcons = 0;
}

void TFrmDizedAV::CreateRulePage() {
    ui::ListViewCreateArgs lv;
    lv.parent = tsMain;
    lv.name = L"lvData";
    lv.bounds = {7, 7, 413, 231};
    lv.columns = {{L"序号", 40}, {L"窗口标题", 110}, {L"类名", 110},    {L"窗口大小", 85},
                  {L"公共", 40}, {L"拦截次数", 92},  {L"最后拦截", 130}};
    // Owner data: a public database of tens of thousands of rules costs nothing to show.
    lv.ownerData = true;
    lvData = ui::ListView::Create(lv);
    // With owner data the list stores no text; every cell in sight is asked of the session by row
    // and column when it is drawn.
    lvData->cellText = [this](int row, int col, std::wstring& text) { text = session_->RuleCellText(row, col); };
    // The window text is never shown; it names the list for tools that look at the window.
    ui::HwndSetText(lvData->Hwnd(), L"lvData");

    // The buttons sit at y 239, just under the list, which ends at 7 + 231 = 238. They are 32
    // pixels apart.
    auto button = [this](const wchar_t* name, const wchar_t* text, int x, const wchar_t* hint) {
        ui::ButtonCreateArgs a;
        a.parent = tsMain;
        a.name = name;
        a.text = text;
        a.hint = hint;
        a.bounds = {x, 239, 26, 25};
        a.noFocus = true;
        return ui::Button::Create(a);
    };
    btnNewItem = button(L"btnNewItem", L"+", 12, L"添加");
    btnDeleteItem = button(L"btnDeleteItem", L"-", 44, L"删除");
    btnModifyItem = button(L"btnModifyItem", L"…", 76, L"修改");
    btnNewItem->onClick = [this](ui::Component*) { btnNewItemClick(); };
    btnDeleteItem->onClick = [this](ui::Component*) { btnDeleteItemClick(); };
    btnModifyItem->onClick = [this](ui::Component*) { btnModifyItemClick(); };

    // The link starts in the system hot-light colour; lblLinkMouseEnter and lblLinkMouseLeave
    // switch it to highlight and back.
    ui::LabelCreateArgs a;
    a.parent = tsMain;
    a.name = L"lblLink";
    a.text = kCreditCaption;
    a.bounds = {300, 245, 0, 0};
    a.handCursor = true;
    a.font = ui::DefaultFont();
    a.font.underline = true;
    a.font.color = GetSysColor(COLOR_HOTLIGHT);
    lblLink = ui::Label::Create(a);
    lblLink->onClick = [this](ui::Component*) { lblLinkClick(); };
    lblLink->onMouseEnter = [this](ui::Component*) { lblLinkMouseEnter(); };
    lblLink->onMouseLeave = [this](ui::Component*) { lblLinkMouseLeave(); };
}

void TFrmDizedAV::CreateHistoryPage() {
    ui::ListViewCreateArgs lv;
    lv.parent = tsHistory;
    lv.name = L"lvBlockList";
    // Below the find box.
    lv.bounds = {7, 34, 413, 227};
    lv.columns = {{L"序号", 50}, {L"窗口标题", 110}, {L"进程名称", 110}, {L"屏蔽时间", 120}};
    // Owner data: the history grows without bound, and only the rows in sight are ever split.
    lv.ownerData = true;
    lvBlockList = ui::ListView::Create(lv);
    // As in the rule list, each cell in sight is asked of the session; the find box's filtering
    // happens there.
    lvBlockList->cellText = [this](int row, int col, std::wstring& text) {
        text = session_->HistoryCellText(row, col);
    };
    // The find box sits at y 7, 22 high, above the list that starts at y 34.
    edtFindHistory = CreateHistoryFindBox(tsHistory, {7, 7, 413, 22});
    // As with lvData, the window text only names the list.
    ui::HwndSetText(lvBlockList->Hwnd(), L"lvBlockList");
}

void TFrmDizedAV::CreateTellAdPage() {
    // The texts wrap to 256 pixels beside the 120-pixel QR image: the image ends at 16 + 120 = 136
    // and the text starts at 152.
    auto text = [this](const wchar_t* name, const std::wstring& s, int x, int y, int width) {
        ui::LabelCreateArgs a;
        a.parent = tsTellAd;
        a.name = name;
        a.text = s;
        a.bounds = {x, y, width, 0};
        a.wordWrap = true;
        a.font = TextFont(kDarkText, 13);
        return ui::Label::Create(a);
    };
    ui::ImageCreateArgs qr;
    qr.parent = tsTellAd;
    qr.name = L"imgQrCode";
    qr.picture = Png(L"QR_PLACEHOLDER");
    qr.bounds = {16, 16, 120, 120};
    // The image is not stored, because nothing changes it later.
    ui::Image::Create(qr);
    text(L"lblTellAd1", L"关注公众号后，请把无法屏蔽的弹窗给我拍照给我即可，另外请附上软件名。", 152, 20, 256);
    text(L"lblTellAd2", L"欢迎在公众号上给我提出建议，上报弹窗以及接收“软件更新通知”。", 152, 80, 256);
    text(L"lblTellAd3", L"微信公众号: Kestrevo (扫描左侧二维码)", 16, 150, 392);
}

void TFrmDizedAV::CreateAboutPage() {
    ui::LabelCreateArgs a;
    a.parent = tsAbout;
    a.name = L"Label2";
    a.text =
        L"\r\n\r\n如果您有任何建议或需要技术支持，请关注“举报广告”页面的微信公众号，并给我留言，我将会尽快给您回复。"
        L"\r\n\r\n如果您喜欢这款软件，欢迎分享到微博或QQ空间。";
    a.bounds = {16, 4, 392, 0};
    a.wordWrap = true;
    a.font = TextFont(kDarkText, 13);
    ui::Label::Create(a);

    auto line = [this](const wchar_t* name, const std::wstring& s, int x, int y) {
        ui::LabelCreateArgs b;
        b.parent = tsAbout;
        b.name = name;
        b.text = s;
        b.bounds = {x, y, 0, 0};
        b.font = TextFont(kDarkText, 13);
        return ui::Label::Create(b);
    };
    line(L"lblAboutSoftVerCaption", L"软件版本:", 16, 150);
    // Only the value labels are stored, for FormCreate and LibBuildDateChanged to fill; the
    // caption labels never change.
    lblAboutSoftVer = line(L"lblAboutSoftVer", L"", 130, 150);
    line(L"lblAboutSoftUpdateCaption", L"软件更新日期:", 16, 176);
    lblAboutSoftUpdate = line(L"lblAboutSoftUpdate", L"", 130, 176);
    line(L"lblAboutLibUpdateCaption", L"广告库更新日期:", 16, 202);
    lblAboutLibUpdate = line(L"lblAboutLibUpdate", L"", 130, 202);
}

// Life cycle --------------------------------------------------------------------------------

void TFrmDizedAV::FormCreate() {
    ui::Application& app = ui::Application::Get();
    // Data files are named without a folder from here on.
    SetCurrentDirectoryW(GetProgramDir().c_str());
    // Window events are posted to this form as WM_KVSCANREQUEST, and WndProc hands them to
    // session_->EventPassRequested.
    events_.SetTarget(Hwnd(), WM_KVSCANREQUEST);
    // The form is passed twice because it implements both interfaces the session calls back
    // through.
    session_ = std::make_unique<ProgramSession>(SessionParts{desktop_,
                                                             events_,
                                                             *this,
                                                             *this,
                                                             {},
                                                             SystemAnsiCodec(),
                                                             Win32HistoryFileOps(),
                                                             WriteFileReplacing,
                                                             BlockTimeTextNow,
                                                             LocalTimeText});
    // The editor window does not exist yet, so 0 stands for it here; CreateEditor sets both
    // windows again.
    session_->Engine().SetOwnWindows(ToWinHandle(Hwnd()), 0);
    // This needs session_ and the tray icon from CreateControls, and it creates pauseTray_, which
    // UpdateTrayMenu and PauseChanged read.
    AttachEverydayTools();
    requests_ = std::make_unique<RequestRunner>();
    requests_->onBusyChanged = [this](bool busy) { ShowRequestsBusy(busy); };
    lblSoftVersion->SetText(kSoftVersion);
    app.SetHintPause(300);
    RegSoftInfo = std::make_unique<TRegSoftInfo>(HKEY_CURRENT_USER, kSettingsKey);
    pgcMain->SetActivePage(tsMain);
    lblAboutSoftVer->SetText(kSoftVersion);
    // The text is "20" followed by the decimal digits of SoftBuildDate.
    lblAboutSoftUpdate->SetText(L"20" + std::to_wstring(SoftBuildDate));

    // The start-up switch mirrors the registry's autorun value, not a setting of the program's
    // own.
    bool autoRun = IsAutoRunEnabled(kAutoRunValueName);
    btnStartOn->SetVisible(autoRun);
    btnStartOff->SetVisible(!autoRun);
    btnStartOff->SetLeft(btnStartOn->Left());
    btnAutoBlockOff->SetLeft(btnAutoBlockOn->Left());

    // Only Loaded goes on. With NoDatabase the application is told to end and the window is kept
    // from showing; Stopped and Closed return without starting the scan.
    switch (session_->Load()) {
        case ProgramSession::StartOutcome::Loaded:
            break;
        case ProgramSession::StartOutcome::NoDatabase:
            app.Terminate();
            // Nothing is loaded; the window would only flash up before the loop ends.
            app.showMainForm = false;
            return;
        case ProgramSession::StartOutcome::Stopped:
        case ProgramSession::StartOutcome::Closed:
            return;
    }

    // On the first run, autorun is turned on. The flag is written before the message box, so
    // ending the program inside the box does not bring the first-run path back.
    if (RegSoftInfo->ReadBool(L"FirstTimeRun", true)) {
        btnStartOffClick();
        RegSoftInfo->WriteBool(L"FirstTimeRun", false);
        // The box runs a message loop of its own, in which the user can end the program.
        ui::MsgBox(Hwnd(), L"软件运行后将会自动最小化到 系统托盘 区域!");
        if (session_->Closed()) return;
    } else {
        // Later runs start hidden in the tray, until rztrycn1LButtonDown sets showMainForm again.
        app.showMainForm = false;
    }
    // Scanning starts only once the load has succeeded, and the tray menu is then rebuilt with the
    // pause items.
    session_->SetScanning(true);
    UpdateTrayMenu();
}

void TFrmDizedAV::FormShow() {
    // The minimize button is created hidden and first appears when the form is shown.
    ImgBtn1->Show();
}

void TFrmDizedAV::FormClose() {
    // This guards against a close before the session exists, and against a second close after the
    // session has closed.
    if (!session_ || session_->Closed()) return;
    // A request still under way is dropped: no box of it comes after this.
    if (requests_) requests_->Shutdown();
    session_->Close();
    // Once this is reset, ShowTrayBalloonOnce does nothing.
    RegSoftInfo.reset();
}

LRESULT TFrmDizedAV::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SYSCOMMAND:
            // The low four bits of a WM_SYSCOMMAND wParam are used by the system, so they are
            // masked before the command is compared.
            if ((wp & 0xFFF0) == SC_CLOSE) {
                // The close command only hides the window to the tray.
                LRESULT r = TCommSkinLangForm::WndProc(msg, SC_MINIMIZE, lp);
                ShowWindow(Hwnd(), SW_HIDE);
                ui::Guarded([this] { ShowTrayBalloonOnce(); });
                return r;
            }
            break;
        case WM_SHOWMAINFORM:
            ui::Guarded([this] { rztrycn1LButtonDown(); });
            break;
        case WM_SAVEPRIVATEDATA:
            if (session_) ui::Guarded([this] { session_->SavePrivateRules(); });
            break;
        case WM_KVQUERYDIGIT:
            // wParam picks a counter picture: 1 gives the units digit and 4 the thousands. Any
            // other value returns -1.
            return ShownDigit(static_cast<int>(wp));
        case WM_KVQUERYPASSES:
            // Before the session exists, the answer is 0.
            return session_ ? static_cast<LRESULT>(session_->Passes()) : 0;
        case WM_KVSCANREQUEST:
            if (session_) ui::Guarded([this] { session_->EventPassRequested(); });
            return 0;
        case WM_KVEXITREQUEST:
            // The installer's request to end (AppConfig.h): handled in full before the answer, so
            // the sender knows the rules are saved when it gets it.
            if (wp != kExitRequestCode) return 0;
            ui::Guarded([this] { mniN3Click(); });
            return kExitRequestCode;
        default:
            break;
    }
    return TCommSkinLangForm::WndProc(msg, wp, lp);
}

// The balloon shows only while the registry flag is unset. The flag is then written, so it appears
// once per user.
void TFrmDizedAV::ShowTrayBalloonOnce() {
    if (!RegSoftInfo) return;
    if (!RegSoftInfo->ReadBool(L"bBallowShown", false))
        rztrycn1->ShowBalloon(L"提示", L"Kestrevo已最小化到这里", ui::BalloonIcon::Info, 10000);
    RegSoftInfo->WriteBool(L"bBallowShown", true);
}

// The session's window ------------------------------------------------------------------------

void TFrmDizedAV::ShowMessage(const std::wstring& text) {
    ui::MsgBox(Hwnd(), text);
}

void TFrmDizedAV::ShowError(const std::wstring& text) {
    ui::Application::Get().ShowException(text);
}

bool TFrmDizedAV::AskYesNo(const std::wstring& caption, const std::wstring& text) {
    return ui::AskYesNo(Hwnd(), caption, text);
}

void TFrmDizedAV::RuleRowsChanged(size_t count) {
    // For an owner-data list, setting the count is enough; the text comes from cellText when each
    // row is drawn.
    lvData->SetRowCount(static_cast<int>(count));
    lvData->Invalidate();
}

void TFrmDizedAV::RuleRowChanged(size_t index) {
    // The range runs from index to index, so only that one row is repainted.
    lvData->RedrawRows(static_cast<int>(index), static_cast<int>(index));
}

void TFrmDizedAV::RuleRowRemoved(size_t index) {
    lvData->RemoveRow(static_cast<int>(index));
}

void TFrmDizedAV::HistoryRowsChanged(size_t count) {
    lvBlockList->SetRowCount(static_cast<int>(count));
    // The rows in sight may now be other lines (the find box, 清空记录): the count alone
    // repaints only rows that came or went. Only the rows in sight are drawn again.
    lvBlockList->Invalidate();
}

void TFrmDizedAV::CounterChanged(int shown) {
    ShowBlockedCount(shown);
}

void TFrmDizedAV::LibBuildDateChanged(const std::wstring& shown) {
    lblAboutLibUpdate->SetText(shown);
}

void TFrmDizedAV::PostSave() {
    // The save is posted, not done here, so it runs later from WndProc, in WM_SAVEPRIVATEDATA, and
    // not in the middle of the caller.
    PostMessageW(Hwnd(), WM_SAVEPRIVATEDATA, 0, 0);
}

void TFrmDizedAV::SetScanTimer(bool on) {
    tmrCheck->SetEnabled(on);
}

void TFrmDizedAV::StartPauseTimer(uint64_t ms) {
    // Timer intervals are a UINT and are limited to USER_TIMER_MAXIMUM, so a longer pause is
    // clamped and the timer fires at that limit.
    tmrPause->SetInterval(static_cast<UINT>(std::min<uint64_t>(ms, USER_TIMER_MAXIMUM)));
    tmrPause->SetEnabled(true);
}

void TFrmDizedAV::StopPauseTimer() {
    tmrPause->SetEnabled(false);
}

int64_t TFrmDizedAV::WallClock() {
    // Seconds since the epoch, unlike NowMs, which counts milliseconds since the system started.
    return static_cast<int64_t>(std::time(nullptr));
}

void TFrmDizedAV::PauseChanged(bool paused, uint64_t untilMs) {
    // The auto-block switch shows whether blocking runs.
    btnAutoBlockOff->SetVisible(paused);
    btnAutoBlockOn->SetVisible(!paused);
    // pauseTray_ is null until AttachEverydayTools has run.
    if (pauseTray_) pauseTray_->Show(paused, untilMs, NowMs());
    UpdateTrayMenu();
}

// Everyday tools ------------------------------------------------------------------------------

void TFrmDizedAV::AttachEverydayTools() {
    // The context-menu commands reuse the button handlers, so the menu and the +, - and … buttons
    // behave the same.
    RuleListCommands commands;
    commands.add = [this] { btnNewItemClick(); };
    commands.modify = [this] { btnModifyItemClick(); };
    commands.remove = [this] { btnDeleteItemClick(); };
    commands.neverTouch = [this] { ShowNeverTouchList(); };
    AttachRuleListTools(lvData, *session_, Hwnd(), commands);
    AttachHistoryMenu(lvBlockList, *session_, Hwnd(), [this] { ShowNeverTouchList(); });
    AttachHistoryFindBox(edtFindHistory, *session_);
    pauseTray_ =
        std::make_unique<PauseTray>(rztrycn1, LoadIconW(GetModuleHandleW(nullptr), L"MAINICON"), L"Kestrevo已最小化");
}

void TFrmDizedAV::UpdateTrayMenu() {
    // The menu is built again in full each time: show, separator, the pause items (when the
    // session and pauseTray_ exist), the never-touch list, separator, exit.
    std::vector<ui::MenuItem> items = {{L"显示", [this] { mniN1Click(); }}, {L"-"}};
    if (session_ && pauseTray_)
        for (ui::MenuItem& item : pauseTray_->MenuItems(*session_)) items.push_back(std::move(item));
    items.push_back({L"白名单...", [this] { ShowNeverTouchList(); }});
    items.push_back({L"-"});
    items.push_back({L"退出", [this] { mniN3Click(); }});
    rztrycn1->SetMenu(std::move(items));
}

void TFrmDizedAV::ShowNeverTouchList() {
    // Nothing opens once the session has closed.
    if (!session_ || session_->Closed()) return;
    // The dialog is created on first use and kept for later calls.
    if (!FrmNeverTouch) {
        FrmNeverTouch = std::make_unique<TFrmNeverTouch>(*session_, Hwnd());
        FrmNeverTouch->CreateForm();
    }
    FrmNeverTouch->ShowModal();
}

void TFrmDizedAV::StartEventPassTimer(uint32_t ms) {
    tmrEventPass->SetInterval(ms);
    tmrEventPass->SetEnabled(true);
}

void TFrmDizedAV::StopEventPassTimer() {
    tmrEventPass->SetEnabled(false);
}

uint64_t TFrmDizedAV::NowMs() {
    // A monotonic millisecond count, so a change of the wall clock does not move the session's
    // timers.
    return GetTickCount64();
}

void TFrmDizedAV::Terminate() {
    ui::Application::Get().Terminate();
}

void TFrmDizedAV::tmrCheckTimer() {
    session_->Tick();
}

// Rule list buttons -------------------------------------------------------------------------

void TFrmDizedAV::btnNewItemClick() {
    if (!FrmNewItem) return;
    // An index of -1 with no rule asks the editor for a new rule; the session hears of it only
    // when the dialog ends with OK.
    FrmNewItem->PrepareEdit(-1, nullptr);
    if (FrmNewItem->ShowModal() == ui::mrOk) session_->RulesEdited();
}

void TFrmDizedAV::btnModifyItemClick() {
    RulePtr rule;
    int index = -1;
    // RuleForEdit turns the selected row (possibly -1) into a rule index and rule, or fails, and
    // then nothing opens. The RulePtr holds the rule while the dialog is open.
    if (!session_->RuleForEdit(lvData->SelectedIndex(), index, rule) || !FrmNewItem) return;
    FrmNewItem->PrepareEdit(index, rule.get());
    if (FrmNewItem->ShowModal() == ui::mrOk) session_->RulesEdited();
}

void TFrmDizedAV::btnDeleteItemClick() {
    // The raw selection, possibly -1, goes to the session, which decides what to delete.
    session_->DeleteRule(lvData->SelectedIndex());
}

// Switches, tray, caption buttons, links ---------------------------------------------------

void TFrmDizedAV::btnStartOffClick() {
    // A click on the off switch turns autorun on: the on button appears and the registry value
    // points to this program.
    btnStartOn->Show();
    btnStartOff->Hide();
    SetAutoRun(kAutoRunValueName, true, GetProgramPath());
}

void TFrmDizedAV::btnStartOnClick() {
    btnStartOff->Show();
    btnStartOn->Hide();
    SetAutoRun(kAutoRunValueName, false, GetProgramPath());
}

void TFrmDizedAV::btnAutoBlockOnClick() {
    btnAutoBlockOff->Show();
    btnAutoBlockOn->Hide();
    // A click on the on switch stops scanning, and the tray menu is rebuilt, so its pause items
    // match.
    session_->SetScanning(false);
    UpdateTrayMenu();
}

void TFrmDizedAV::btnAutoBlockOffClick() {
    btnAutoBlockOff->Hide();
    btnAutoBlockOn->Show();
    session_->SetScanning(true);
    UpdateTrayMenu();
}

void TFrmDizedAV::rztrycn1LButtonDown() {
    // This undoes the hidden start set in FormCreate, so the window can be shown.
    ui::Application::Get().showMainForm = true;
    Restore();
    SetForeground();
    Show();
    // A modal box of ours is open (the first-start notice, a question): it goes above the
    // window and takes the input, or the user sees a disabled window that does not react.
    ui::BringModalPopupToFront(Hwnd());
}

void TFrmDizedAV::mniN1Click() {
    rztrycn1LButtonDown();
}

void TFrmDizedAV::mniN3Click() {
    Close();
}

void TFrmDizedAV::imgbtnCloseClick() {
    // Sent through WndProc, so the close button hides the window to the tray.
    SendMessageW(Hwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
}

void TFrmDizedAV::ImgBtn1Click() {
    SendMessageW(Hwnd(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void TFrmDizedAV::lblwebsiteClick() {
    OpenPage(WebsiteUrl());
}

void TFrmDizedAV::bsSkinLinkLabel2Click() {
    OpenPage(kCreditPageUrl);
}

void TFrmDizedAV::lblLinkClick() {
    OpenPage(kCreditPageUrl);
}

void TFrmDizedAV::lblLinkMouseEnter() {
    lblLink->SetTextColor(GetSysColor(COLOR_HIGHLIGHT));
}

void TFrmDizedAV::lblLinkMouseLeave() {
    lblLink->SetTextColor(GetSysColor(COLOR_HOTLIGHT));
}

void TFrmDizedAV::TextImageButton4Click() {
    OpenPage(WeiboShareUrl());
}

void TFrmDizedAV::TextImageButton2Click() {
    OpenPage(QzoneShareUrl());
}

void TFrmDizedAV::btnProtectClick() {
    if (!requests_) return;
    DatabaseUpdateHost host;
    host.owner = Hwnd();
    // During a database update the tray icon is disabled and the single-instance hold is released,
    // and the host's callbacks undo both. Reloading the public rules goes through the session.
    host.removeTrayIcon = [this] { rztrycn1->SetEnabled(false); };
    host.restoreTrayIcon = [this] { rztrycn1->SetEnabled(true); };
    host.releaseInstance = ReleaseSingleInstance;
    host.retakeInstance = RetakeSingleInstance;
    host.reloadPublicRules = [this] { return session_->ReloadPublicRules(); };
    host.terminate = [] { ui::Application::Get().Terminate(); };
    // The session's current library date goes with the request.
    UpdateDatabase(*requests_, host, session_->LibBuildDate());
}

void TFrmDizedAV::lblCheckUpdateClick() {
    if (requests_) CheckProgramUpdate(*requests_, Hwnd(), SoftBuildDate);
}

void TFrmDizedAV::ShowRequestsBusy(bool busy) {
    btnProtect->SetEnabled(!busy);
    lblCheckUpdate->SetEnabled(!busy);
    // The editor's upload button also sends a request, so it is turned off together with the main
    // window's.
    if (FrmNewItem) FrmNewItem->btnUploadRule->SetEnabled(!busy);
}

// Counter -----------------------------------------------------------------------------------

void TFrmDizedAV::ShowBlockedCount(int count) {
    // Negative counts show 0000. Counts above 9999 show only their last four digits: 12345 shows
    // 2345.
    if (count < 0) count = 0;
    ui::Image* pictures[4] = {imgNum1, imgNum2, imgNum3, imgNum4};
    int divisor = 1;
    // For 1234: divisor 1 gives 4 for imgNum1, 10 gives 3 for imgNum2, 100 gives 2 for imgNum3,
    // and 1000 gives 1 for imgNum4.
    for (int i = 0; i < 4; ++i, divisor *= 10) {
        int d = (count / divisor) % 10;
        // The counter follows every block: decode only the digits that change.
        if (shownDigit_[i] == d) continue;
        // The digit is recorded only when its picture loaded, so a failed load is tried again on
        // the next call. The resource is named "num" plus the digit, of type "png".
        if (ui::LoadPngResource(pictures[i], L"num" + std::to_wstring(d), L"png")) shownDigit_[i] = d;
    }
}

int TFrmDizedAV::ShownDigit(int picture) const {
    // Valid pictures are 1 to 4; anything else returns -1, the same value as a picture that has
    // shown no digit yet.
    if (picture < 1 || picture > 4) return -1;
    return shownDigit_[picture - 1];
}

}  // namespace kv
