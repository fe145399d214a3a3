// Drag-to-move handler assignment by exact class name, and the skin binding walk with
// its Tag 99 exclusion.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "common/Obj_CommSkinLangForm.h"
#include "ui/Button.h"
#include "ui/Image.h"
#include "ui/Label.h"
#include "ui/ListView.h"
#include "ui/PageControl.h"
#include "ui/Panel.h"

namespace kv::uitest {
namespace {

// A component of any class name, with or without the two skin properties.
class FakeComponent : public ui::Component {
public:
    // The two flags decide whether the skin property accessors expose a slot at all, and t sets
    // the component's Tag so a test can build a Tag 99 fake.
    FakeComponent(ui::Form* owner, std::wstring cls, bool skinData, bool ctrlSkinData, int t = 0)
        : Component(owner, std::move(cls)), hasSkin_(skinData), hasCtrl_(ctrlSkinData) {
        tag = t;
    }
    // Returning nullptr makes the class look as if it had no such property, so the walk has
    // nothing to fill. Returning a field's address lets the walk write the skin data pointer
    // straight into the public field the test reads.
    ui::SkinData** SkinDataProperty() override { return hasSkin_ ? &skin : nullptr; }
    ui::SkinData** CtrlSkinDataProperty() override { return hasCtrl_ ? &ctrl : nullptr; }
    // Both slots start null, so any slot the walk does not touch reads nullptr in the assertions.
    ui::SkinData* skin = nullptr;
    ui::SkinData* ctrl = nullptr;

private:
    bool hasSkin_, hasCtrl_;
};

// AppFixture is a base, so it is built before the form member; the application therefore exists
// when form is constructed, and SetUp then creates its hidden window.
class SkinFormTest : public ::testing::Test, public AppFixture {
protected:
    void SetUp() override { form.Create(HiddenFormArgs(400, 300)); }
    // The unique_ptr is handed to form.Adopt, and the returned raw pointer is what tests keep for
    // their checks.
    FakeComponent* Fake(std::wstring cls, bool skin, bool ctrl, int tag = 0) {
        return form.Adopt(std::make_unique<FakeComponent>(&form, std::move(cls), skin, ctrl, tag));
    }
    TCommSkinLangForm form;
};

// Every control here is created before the switch is turned on, because enabling assigns handlers
// in one pass over the form's components. The expectations below show the selection follows exact
// class names and click handlers, not base classes.
TEST_F(SkinFormTest, MoveHandlerGoesToPassiveControlsByExactClassName) {
    ui::ImageCreateArgs ia;
    ia.parent = &form;
    auto* plainImage = ui::Image::Create(ia);
    auto* clickImage = ui::Image::Create(ia);
    // An onClick keeps an image out of the selection, yet a label with an onClick still gets the
    // handler.
    clickImage->onClick = [](ui::Component*) {};
    ui::LabelCreateArgs la;
    la.parent = &form;
    la.text = L"开机运行";
    auto* clickLabel = ui::Label::Create(la);
    clickLabel->onClick = [](ui::Component*) {};
    auto* stdLabel = ui::CreateSkinStdLabel(la);
    auto* textLabel = ui::CreateSkinTextLabel(la);
    auto* link = ui::CreateSkinLinkLabel(la);
    ui::PanelCreateArgs pa;
    pa.parent = &form;
    pa.bounds = {0, 100, 200, 100};
    auto* panel = ui::Panel::Create(pa);
    bool designerHandlerRan = false;
    // This designer-set handler is overwritten when the move handler is installed, and it is never
    // called afterwards.
    panel->onMouseDown = [&](ui::Component*, ui::MouseButton, ui::ShiftState, int, int) { designerHandlerRan = true; };
    ui::GroupBoxCreateArgs ga;
    ga.parent = panel;  // nested: still owned and listed by the form
    auto* group = ui::GroupBox::Create(ga);
    ui::ButtonCreateArgs ba;
    ba.parent = &form;
    auto* button = ui::Button::Create(ba);
    ui::ListViewCreateArgs lva;
    lva.parent = &form;
    auto* list = ui::ListView::Create(lva);
    ui::PageControlCreateArgs pca;
    pca.parent = &form;
    pca.bounds = {200, 0, 200, 200};
    auto* pages = ui::PageControl::Create(pca);
    auto* sheet = pages->AddPage(L"广告拦截");
    auto* skinSheet = pages->AddPage(L"关于", /*skinSheet*/ true);
    auto* derived = Fake(L"TLabelEx", false, false);  // not exactly "TLabel"

    form.bMouseDownToMoveClient(true);
    EXPECT_TRUE(form.bMouseDownToMoveClient());
    EXPECT_TRUE(form.onMouseDown) << "the form's own background";
    for (ui::Component* c :
         std::initializer_list<ui::Component*>{plainImage, clickLabel, stdLabel, textLabel, panel, group, skinSheet})
        EXPECT_TRUE(c->onMouseDown) << "gets the move handler: " << testing::PrintToString(c->ClassName());
    for (ui::Component* c :
         std::initializer_list<ui::Component*>{clickImage, link, button, list, pages, sheet, derived})
        EXPECT_FALSE(c->onMouseDown) << "left alone: " << testing::PrintToString(c->ClassName());

    form.bMouseDownToMoveClient(false);
    EXPECT_FALSE(form.onMouseDown);
    // Turning the switch off clears onMouseDown on every component, and the panel's earlier
    // handler is not put back.
    for (ui::Component* c : form.Components()) EXPECT_FALSE(c->onMouseDown) << "removed, designer's too";
    EXPECT_FALSE(designerHandlerRan);
}

TEST_F(SkinFormTest, PressOnALabelWithAClickHandlerRunsTheMoveHandlerAndNoClick) {
    ui::LabelCreateArgs la;
    la.parent = &form;
    la.bounds = {10, 10, 0, 0};
    la.text = L"支持与反馈";
    auto* label = ui::Label::Create(la);
    int clicks = 0;
    label->onClick = [&](ui::Component*) { ++clicks; };
    form.bMouseDownToMoveClient(true);
    // Stand in for the system move loop: it takes the capture and eats the release.
    int moves = 0;
    // Assigned after enabling, this replaces the installed move handler. ReleaseCapture plays the
    // move loop's part so that the following button-up does not complete a click.
    label->onMouseDown = [&](ui::Component*, ui::MouseButton, ui::ShiftState, int, int) {
        ++moves;
        ReleaseCapture();
    };
    // The press goes to the form's window at (12, 12), two pixels right of and below the label's
    // top-left corner (10, 10).
    Mouse(form.Hwnd(), WM_LBUTTONDOWN, 12, 12, MK_LBUTTON);
    Mouse(form.Hwnd(), WM_LBUTTONUP, 12, 12);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(clicks, 0);
}

TEST_F(SkinFormTest, ApplySkinSkipsTag99AndFillsSkinDataAndCtrlSkinData) {
    ui::LabelCreateArgs la;
    la.parent = &form;
    auto* stdLabel = ui::CreateSkinStdLabel(la);
    // Tag is set only after stdLabel is created, so the link label is the only label with Tag 99.
    la.tag = 99;
    auto* link = ui::CreateSkinLinkLabel(la);
    auto* both = Fake(L"TbsSkinPanel", true, true);
    auto* ctrlOnly = Fake(L"XTbsInside", false, true);  // "Tbs" anywhere in the name
    auto* anyCase = Fake(L"tmybsGauge", true, false);   // "TMyBs" in any letter case
    auto* excluded = Fake(L"TbsSkinButton", true, true, 99);
    auto* wrongCase = Fake(L"TBSThing", true, true);  // "Tbs" is case-sensitive
    // TEdit matches neither name rule, so both of its slots stay null even though they exist.
    auto* plain = Fake(L"TEdit", true, true);

    auto* list = ui::CompressedSkinList::Create(&form);
    // With a null frame and null skin data, ApplySkin creates both and names them bskndt1 and
    // bsfrm1, which the lookups below depend on.
    form.ApplySkin(nullptr, &form, list, nullptr, L"");

    // FindComponent finds the component by name, and the dynamic_cast also checks its type.
    auto* d = dynamic_cast<ui::SkinData*>(form.FindComponent(L"bskndt1"));
    ASSERT_NE(d, nullptr) << "skin data made when none is given";
    EXPECT_EQ(d->GetSkinList(), list);
    auto* frame = dynamic_cast<ui::BusinessSkinForm*>(form.FindComponent(L"bsfrm1"));
    ASSERT_NE(frame, nullptr) << "skinned frame made when none is given";
    EXPECT_EQ(frame->GetSkinData(), d);
    EXPECT_EQ(form.GetSkinFrame(), frame);

    EXPECT_EQ(stdLabel->GetSkinData(), d);
    EXPECT_EQ(link->GetSkinData(), nullptr) << "Tag 99 keeps its own look";
    EXPECT_EQ(both->skin, d);
    EXPECT_EQ(both->ctrl, d);
    EXPECT_EQ(ctrlOnly->ctrl, d);
    EXPECT_EQ(anyCase->skin, d);
    EXPECT_EQ(excluded->skin, nullptr);
    EXPECT_EQ(excluded->ctrl, nullptr);
    EXPECT_EQ(wrongCase->skin, nullptr);
    EXPECT_EQ(plain->skin, nullptr);
}

TEST(SkinFormGiven, ApplySkinUsesTheGivenComponents) {
    // The application is a local declared before the form, so it outlives the form it serves.
    AppFixture app;
    TCommSkinLangForm form;
    form.Create(HiddenFormArgs());
    auto* data = ui::SkinData::Create(&form);
    auto* frame = ui::BusinessSkinForm::Create(&form);
    auto* list = ui::CompressedSkinList::Create(&form);
    // The count is taken after all three given components exist, so any growth would have to come
    // from ApplySkin itself.
    const int before = form.ComponentCount();
    form.ApplySkin(frame, &form, list, data, L"");
    EXPECT_EQ(form.ComponentCount(), before) << "nothing new when all are given";
    // A given frame is still renamed to the name a created one would get.
    EXPECT_EQ(frame->name, L"bsfrm1");
    EXPECT_EQ(frame->GetSkinData(), data);
}

}  // namespace
}  // namespace kv::uitest
