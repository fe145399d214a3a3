/*
 * Binds one skin to a form's frame and to its skinnable components, creating whichever of the skin
 * data and skin frame objects the caller did not pass. The skin comes either from a given list or
 * from a compressed file in the program's folder. The frame then uses that data, with caption
 * icons from the virtual GetSkinBorderIcons, and matching components get the same data before the
 * form is repainted.
 */
#include "common/Obj_CommSkinLangForm.h"

#include "rules/StrUtil.h"
#include "win/Shell.h"

namespace kv {

void TCommSkinLangForm::ApplySkin(ui::BusinessSkinForm* SkinForm, ui::Form* Form, ui::CompressedSkinList* SkinList,
                                  ui::SkinData* SkinData, const std::wstring& SkinFileName) {
    ui::SkinData* d = SkinData;
    if (!d) {
        // A new data object is created on Form with fixed settings; a passed one is used as it is.
        d = ui::SkinData::Create(Form);
        d->name = L"bskndt1";
        d->DlgTreeViewDrawSkin = true;
        d->DlgTreeViewItemSkinDataName = L"listbox";
        d->DlgListViewDrawSkin = true;
        d->DlgListViewItemSkinDataName = L"listbox";
        d->SkinnableForm = true;
        d->AnimationForAllWindows = true;
        d->EnableSkinEffects = true;
        d->ShowButtonGlowFrames = true;
        d->ShowCaptionButtonGlowFrames = true;
        d->ShowLayeredBorders = true;
        d->AeroBlurEnabled = true;
        d->SkinIndex = 0;
    }
    // A list takes precedence, and SkinFileName is then not read.
    if (SkinList)
        d->SetSkinList(SkinList);
    else
        d->LoadFromCompressedFile(JoinPath(GetProgramDir(), SkinFileName));

    const ui::BorderIcons icons = GetSkinBorderIcons();

    // A passed frame object gets the same settings as a new one, its name included.
    ui::BusinessSkinForm* f = SkinForm ? SkinForm : ui::BusinessSkinForm::Create(Form);
    f->name = L"bsfrm1";
    f->ClientInActiveEffect = false;
    f->ClientInActiveEffectTypeValue = ui::bsieSemiTransparent;
    f->ShowIcon = true;
    f->SetSkinData(d);
    f->UseSkinFontInCaption = true;
    f->borderIcons = icons;

    for (int i = 0; i < Form->ComponentCount(); ++i) {
        ui::Component* c = Form->ComponentAt(i);
        const std::wstring& cls = c->ClassName();
        // "Tbs" is matched in exact case and "TMyBs" in any case, anywhere in the class name.
        if (!(StrContains(L"Tbs", cls) || StrContainsNoCase(L"TMyBs", cls))) continue;
        if (c->tag == 99) continue;  // kept out of the skin on purpose
        // A component lacking either property returns no slot for it, and that assignment is
        // skipped.
        if (ui::SkinData** slot = c->SkinDataProperty()) *slot = d;
        if (ui::SkinData** slot = c->CtrlSkinDataProperty()) *slot = d;
    }
    // FALSE leaves the background unerased; a form without a window is not repainted.
    if (Form->Hwnd()) InvalidateRect(Form->Hwnd(), nullptr, FALSE);
}

ui::BorderIcons TCommSkinLangForm::GetSkinBorderIcons() {
    // A subclass may override this to change the frame's caption buttons.
    return ui::biSystemMenu;
}

}  // namespace kv
