/*
 * Provides one skin built in code and the components that choose among skins. A compressed skin
 * list starts with that built-in skin. Skin data uses the list entry at SkinIndex, otherwise a
 * skin chosen from a file, otherwise the built-in skin. The business skin form registers itself as
 * its owner form's frame painter, draws a one-pixel border in the active skin's frame colour and
 * can swallow messages that would open the system menu.
 */
#include "ui/Skin.h"

namespace kv::ui {

const Skin& BuiltInSkin() {
    // The skin is built once on first use, and every caller gets the same object.
    static const Skin skin = [] {
        Skin s;
        s.name = L"bsSkin0";
        s.frameColor = RGB(38, 52, 71);
        s.labelFont = DefaultFont();
        s.labelFont.color = RGB(51, 51, 51);
        s.captionFont = DefaultFont();
        s.captionFont.bold = true;
        s.captionFont.color = RGB(255, 255, 255);
        return s;
    }();
    return skin;
}

// ---- CompressedSkinList ----

CompressedSkinList::CompressedSkinList(Form* owner) : Component(owner, L"TbsCompressedSkinList") {
    // The list stores a copy, so a new list has exactly one skin, at index 0.
    skins_.push_back(BuiltInSkin());
}

CompressedSkinList* CompressedSkinList::Create(Form* owner) {
    return owner->Adopt(std::make_unique<CompressedSkinList>(owner));
}

std::vector<std::wstring> CompressedSkinList::ItemNames() const {
    std::vector<std::wstring> names;
    for (const auto& s : skins_) names.push_back(s.name);
    return names;
}

// ---- SkinData ----

SkinData::SkinData(Form* owner) : Component(owner, L"TbsSkinData") {}

SkinData* SkinData::Create(Form* owner) {
    return owner->Adopt(std::make_unique<SkinData>(owner));
}

void SkinData::SetSkinList(CompressedSkinList* list) {
    skinList_ = list;
}

bool SkinData::LoadFromCompressedFile(const std::wstring& path) {
    // Our skin files carry no art of their own: a readable file selects the built-in
    // skin under the file's name.
    const DWORD attrs = GetFileAttributesW(path.c_str());
    // A missing path or a directory fails and leaves any earlier file skin in place.
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
    fileSkin_ = BuiltInSkin();
    fileSkin_.name = path;
    fileLoaded_ = true;
    return true;
}

const Skin& SkinData::ActiveSkin() const {
    // An index outside the list falls through to the file skin or the built-in skin instead of
    // failing.
    if (skinList_ && SkinIndex >= 0 && SkinIndex < static_cast<int>(skinList_->Skins().size()))
        return skinList_->Skins()[SkinIndex];
    if (fileLoaded_) return fileSkin_;
    return BuiltInSkin();
}

// ---- BusinessSkinForm ----

BusinessSkinForm::BusinessSkinForm(Form* owner) : Component(owner, L"TbsBusinessSkinForm") {
    if (owner) owner->SetSkinFrame(this);
}

BusinessSkinForm::~BusinessSkinForm() {
    // The form is unregistered only if it still points at this frame, so a frame set later is not
    // cleared.
    if (Owner() && Owner()->GetSkinFrame() == this) Owner()->SetSkinFrame(nullptr);
}

BusinessSkinForm* BusinessSkinForm::Create(Form* owner) {
    return owner->Adopt(std::make_unique<BusinessSkinForm>(owner));
}

void BusinessSkinForm::SetSkinData(SkinData* d) {
    skinData_ = d;
    // The owner window is repainted so the frame uses the new data; without a window nothing else
    // happens.
    if (Owner() && Owner()->Hwnd()) InvalidateRect(Owner()->Hwnd(), nullptr, FALSE);
}

void BusinessSkinForm::PaintFrame(HDC dc, const RECT& client) {
    // Without skin data the frame is not skinned yet and draws nothing.
    if (!skinData_) return;
    SetDCBrushColor(dc, skinData_->ActiveSkin().frameColor);
    FrameRect(dc, &client, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

bool BusinessSkinForm::FilterMessage(UINT msg, WPARAM wp, LPARAM, LRESULT& result) {
    // Returning false passes the message on, while true with a result of 0 marks it as handled.
    if (!DisableSystemMenu) return false;
    // WM_POPUPSYSTEMMENU (undocumented, 0x313): the taskbar asks for the window's menu.
    constexpr UINT kPopupSystemMenu = 0x0313;
    const bool opensMenu = msg == kPopupSystemMenu ||
                           (msg == WM_SYSCOMMAND && ((wp & 0xFFF0) == SC_KEYMENU || (wp & 0xFFF0) == SC_MOUSEMENU));
    if (!opensMenu) return false;
    result = 0;
    return true;
}

}  // namespace kv::ui
