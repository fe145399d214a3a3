// The state tables of the two picture buttons, driven with real mouse messages sent to
// the form that hosts them (the form routes them to the windowless buttons).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "common/ImgBtn.h"
#include "common/TextImageButton.h"

namespace kv::uitest {
namespace {

using ui::Picture;

// Pictures of different sizes, so the size tells which one is shown as well.
struct Pics {
    // Each picture has its own size, so the "WxH" part of Shown tells which picture the button
    // took its size from.
    Picture normal = Picture::Solid(40, 20, 0xFF102030);
    Picture over = Picture::Solid(50, 22, 0xFF204060);
    Picture down = Picture::Solid(60, 24, 0xFF306090);
    Picture disabled = Picture::Solid(30, 18, 0xFF808080);
    Picture icon = Picture::Solid(8, 8, 0xFFFF0000);
};

// Each test gets a hidden form to host the windowless buttons; mouse messages go to the form,
// which routes them by position.
class TextImageButtonTest : public ::testing::Test, public AppFixture {
protected:
    void SetUp() override { form.Create(HiddenFormArgs()); }

    // Builds a button at (10,10) with the normal picture and, optionally, over and down pictures.
    // Every event handler appends to log; the click entry also records the picture shown at that
    // moment, which is how the tests see when the click arrives.
    TTextImageButton* Make(bool over = true, bool down = true, bool autoSize = false) {
        TextImageButtonCreateArgs a;
        a.parent = &form;
        a.bounds = {10, 10, 75, 25};
        a.bitmap = pics.normal;
        if (over) a.bitmapOver = pics.over;
        if (down) a.bitmapDown = pics.down;
        a.autoSize = autoSize;
        auto* b = TTextImageButton::Create(a);
        b->onClick = [this, b](ui::Component*) { log.push_back(L"click:" + Name(b->ShownPicture())); };
        b->onMouseDown = [this](ui::Component*, ui::MouseButton, ui::ShiftState, int, int) { log.push_back(L"down"); };
        b->onMouseUp = [this](ui::Component*, ui::MouseButton, ui::ShiftState, int, int) { log.push_back(L"up"); };
        b->onMouseEnter = [this](ui::Component*) { log.push_back(L"enter"); };
        b->onMouseLeave = [this](ui::Component*) { log.push_back(L"leave"); };
        return b;
    }

    // Pictures are matched by content id, so a copy of one of the pictures still gets its name; an
    // empty picture is "empty", anything else "?".
    std::wstring Name(const Picture& p) const {
        if (p.ContentId() == pics.normal.ContentId()) return L"normal";
        if (p.ContentId() == pics.over.ContentId()) return L"over";
        if (p.ContentId() == pics.down.ContentId()) return L"down";
        if (p.ContentId() == pics.disabled.ContentId()) return L"disabled";
        return p.Empty() ? L"empty" : L"?";
    }
    std::wstring Shown(const TTextImageButton* b) const {
        return Name(b->ShownPicture()) + L" " + std::to_wstring(b->Width()) + L"x" + std::to_wstring(b->Height());
    }

    // (12,12) in form coordinates lies just inside the button at (10,10); (250,150) lies outside
    // it.
    void Enter() { Mouse(form.Hwnd(), WM_MOUSEMOVE, 12, 12); }
    void Leave() { Mouse(form.Hwnd(), WM_MOUSEMOVE, 250, 150); }
    void Press(UINT msg = WM_LBUTTONDOWN, WPARAM keys = MK_LBUTTON) { Mouse(form.Hwnd(), msg, 12, 12, keys); }
    // Release sends no key flags, as the button is already up by the time the message arrives.
    void Release(UINT msg = WM_LBUTTONUP, int x = 12) { Mouse(form.Hwnd(), msg, x, 12, 0); }

    ui::Form form;
    Pics pics;
    std::vector<std::wstring> log;
};

TEST_F(TextImageButtonTest, EachStateShowsItsPictureAtThatPicturesSize) {
    auto* b = Make();
    // Only the normal picture has been set, so the button is 40x20 before any mouse message.
    EXPECT_EQ(Shown(b), L"normal 40x20") << "setting Bitmap shows it and takes its size";
    Enter();
    EXPECT_EQ(Shown(b), L"over 50x22");
    Press();
    EXPECT_EQ(Shown(b), L"down 60x24");
    Release();
    EXPECT_EQ(Shown(b), L"over 50x22");
    Leave();
    EXPECT_EQ(Shown(b), L"normal 40x20");
    // The click comes while the pressed picture still shows, before the release event.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"enter", L"down", L"click:down", L"up", L"leave"}));
}

TEST_F(TextImageButtonTest, MissingPicturesLeaveTheShownOneAlone) {
    // Without over and down pictures every state keeps the normal picture, and the click still
    // fires.
    auto* b = Make(/*over*/ false, /*down*/ false);
    Enter();
    EXPECT_EQ(Shown(b), L"normal 40x20");
    Press();
    EXPECT_EQ(Shown(b), L"normal 40x20");
    Release();
    EXPECT_EQ(Shown(b), L"normal 40x20");
    EXPECT_EQ(log, (std::vector<std::wstring>{L"enter", L"down", L"click:normal", L"up"}));
}

TEST_F(TextImageButtonTest, RightAndMiddleButtonsRaiseNothingAndChangeNothing) {
    auto* b = Make();
    Enter();
    log.clear();
    // Only the left button drives the state table; these messages must log nothing and leave the
    // hover picture.
    Press(WM_RBUTTONDOWN, MK_RBUTTON);
    Release(WM_RBUTTONUP);
    Press(WM_MBUTTONDOWN, MK_MBUTTON);
    Release(WM_MBUTTONUP);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Shown(b), L"over 50x22");
}

TEST_F(TextImageButtonTest, DisabledButtonIgnoresTheMouseAndPaintsItsDisabledPicture) {
    auto* b = Make();
    b->SetBitmapDisabled(pics.disabled);
    b->SetaSmallIcon(pics.icon);
    b->SetEnabled(false);
    // Straight to the button's message handler: the form gives disabled controls nothing.
    for (UINT m : {ui::Control::CM_MOUSEENTER, static_cast<UINT>(WM_LBUTTONDOWN), static_cast<UINT>(WM_LBUTTONUP),
                   ui::Control::CM_MOUSELEAVE})
        b->HandleMessage(m, m == WM_LBUTTONDOWN ? MK_LBUTTON : 0, Pt(2, 2));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Shown(b), L"normal 40x20") << "disabling changes no picture";

    HDC dc = CreateCompatibleDC(nullptr);
    RECT r = b->GetBounds().Rect();
    b->Paint(dc, r);
    EXPECT_TRUE(b->LastPaintDisabledPicture());
    // The disabled paint takes the disabled picture's 30x18 size, even though the shown picture
    // stayed normal.
    EXPECT_EQ(b->Width(), 30);
    EXPECT_EQ(b->Height(), 18);

    b->SetEnabled(true);
    r = b->GetBounds().Rect();
    b->Paint(dc, r);
    DeleteDC(dc);
    EXPECT_FALSE(b->LastPaintDisabledPicture());
    // Enabling again and painting returns to the picture that was shown before disabling.
    EXPECT_EQ(Name(b->ShownPicture()), L"normal") << "the enabled paint resumes the shown picture";
}

TEST_F(TextImageButtonTest, AutoSizeKeepsTheNormalPicturesSize) {
    auto* b = Make(true, true, /*autoSize*/ true);
    Enter();
    // With autoSize set the over and down pictures are shown at the normal picture's 40x20, not
    // their own sizes.
    EXPECT_EQ(Shown(b), L"over 40x20");
    Press();
    EXPECT_EQ(Shown(b), L"down 40x20");
}

TEST_F(TextImageButtonTest, CaptionIsCentredAndNeverStartsLeftOfTheIcon) {
    auto* b = Make();
    b->SetCaption(L"更新数据库");
    HDC dc = CreateCompatibleDC(nullptr);
    RECT r = b->GetBounds().Rect();
    b->Paint(dc, r);
    RECT c = b->LastCaptionRect();
    const int tw = c.right - c.left;
    // With no icon the caption rectangle is centred in both directions; integer division rounds
    // any odd remainder down.
    EXPECT_EQ(c.left, (b->Width() - tw) / 2);
    EXPECT_EQ(c.top, (b->Height() - (c.bottom - c.top)) / 2);

    b->SetaSmallIcon(pics.icon);
    b->Paint(dc, r);
    DeleteDC(dc);
    // With an icon the caption starts no further left than 8 + 16 = 24: for example, a 30-wide
    // caption on a 40-wide button would centre at 5 and is moved to 24.
    EXPECT_EQ(b->LastCaptionRect().left, std::max((b->Width() - tw) / 2, 8 + 16));
}

// Reuses the form, pictures, log and mouse helpers of the fixture above.
class ImgBtnTest : public TextImageButtonTest {
protected:
    // The over and down pictures are always given here; supported=false is meant to turn the state
    // table off.
    TImgBtn* MakeImg(bool supported = true) {
        ImgBtnCreateArgs a;
        a.parent = &form;
        a.bounds = {10, 10, 27, 27};
        a.pic = pics.normal;
        a.picUp = pics.over;
        a.picDown = pics.down;
        a.supported = supported;
        auto* b = TImgBtn::Create(a);
        b->onClick = [this, b](ui::Component*) { log.push_back(L"click:" + Name(b->ShownPicture())); };
        b->onMouseUp = [this](ui::Component*, const MouseMsg&) { log.push_back(L"up"); };
        return b;
    }
    std::wstring Img(const TImgBtn* b) const { return Name(b->ShownPicture()); }
};

TEST_F(ImgBtnTest, DraggingOffAndBackWhilePressed) {
    auto* b = MakeImg();
    EXPECT_EQ(Img(b), L"normal");
    Enter();
    EXPECT_EQ(Img(b), L"over");
    Press();
    EXPECT_EQ(Img(b), L"down");
    Leave();
    EXPECT_EQ(Img(b), L"normal");
    Enter();
    // Leaving while pressed shows the normal picture, but the press is remembered, so coming back
    // shows down again.
    EXPECT_EQ(Img(b), L"down") << "re-entering while still pressed";
    Release();
    EXPECT_EQ(Img(b), L"over");
    EXPECT_EQ(log, (std::vector<std::wstring>{L"click:down", L"up"}));
    // This button resizes to whatever picture is shown: over is 50 wide.
    EXPECT_EQ(b->Width(), 50) << "AutoSize follows the displayed picture";
}

TEST_F(ImgBtnTest, ReleasingOutsideGivesNoClickAndClearsThePress) {
    auto* b = MakeImg();
    Enter();
    Press();
    Leave();
    // The release comes outside the button, so there is no click, though the up event still fires.
    Mouse(form.Hwnd(), WM_LBUTTONUP, 250, 150);
    EXPECT_FALSE(b->Pressed());
    EXPECT_EQ(Img(b), L"normal");
    EXPECT_EQ(log, (std::vector<std::wstring>{L"up"}));
}

TEST_F(ImgBtnTest, FlashTicksAlternateAndAreIgnoredWhilePressed) {
    auto* b = MakeImg();
    b->SetFlashed(true);
    EXPECT_TRUE(b->FlashTimer().Enabled());
    EXPECT_EQ(b->FlashTimer().Interval(), 500u);
    // Ticks alternate: the first shows over, the second down.
    b->FlashTimer().Tick();
    EXPECT_EQ(Img(b), L"over");
    b->FlashTimer().Tick();
    EXPECT_EQ(Img(b), L"down");
    Enter();
    Press();
    b->FlashTimer().Tick();
    // The tick while the button is held is ignored entirely, so the count stays at 2.
    EXPECT_EQ(b->TickCount(), 2) << "a held button neither flashes nor counts";
    Release();
    b->SetFlashed(false);
    EXPECT_FALSE(b->FlashTimer().Enabled());
    b->SetFlashed(true);
    b->FlashTimer().Tick();
    // Stopping and restarting the timer keeps the count, and the third tick shows over again, as
    // the first one did.
    EXPECT_EQ(b->TickCount(), 3) << "the count survives a stop";
    EXPECT_EQ(Img(b), L"over");
}

TEST_F(ImgBtnTest, UnsupportedButtonIsAPlainClickableImage) {
    auto* b = MakeImg(/*supported*/ false);
    Enter();
    Press();
    EXPECT_EQ(Img(b), L"normal");
    Release();
    EXPECT_EQ(Img(b), L"normal");
    // With the state table off, only the click is logged: this button's handler is not raised.
    EXPECT_EQ(log, (std::vector<std::wstring>{L"click:normal"}));
}

TEST_F(ImgBtnTest, EnablingShowsPicOrTheDisabledPicture) {
    auto* b = MakeImg();
    Enter();
    Press();
    b->SetEnabled(false);
    // Disabling clears press and hover; without a disabled picture the normal picture is shown.
    EXPECT_EQ(Img(b), L"normal") << "no disabled picture: Pic";
    EXPECT_FALSE(b->Pressed());
    EXPECT_FALSE(b->Hovered());
    b->SetPicDisabled(pics.disabled);
    // The disabled picture is set after disabling, so disabling again is needed before it shows.
    b->SetEnabled(false);
    EXPECT_EQ(Img(b), L"disabled");
    b->SetEnabled(true);
    EXPECT_EQ(Img(b), L"normal");
}

}  // namespace
}  // namespace kv::uitest
