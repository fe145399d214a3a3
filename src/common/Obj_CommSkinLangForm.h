// A form whose frame and skinnable controls are bound to one skin in a single call.
#pragma once

#include <string>

#include "common/Obj_CommLangForm.h"
#include "ui/Skin.h"

namespace kv {

class TCommSkinLangForm : public TCommLangForm {
public:
    // Binds a skin to Form: SkinForm (may be null: one is created), SkinList (may be
    // null: the skin is loaded from SkinFileName in the program's folder), SkinData
    // (may be null: one is created, named "bskndt1"). Components of Form whose class
    // name contains "Tbs" (exact case) or "TMyBs" (any case) and whose Tag is not 99
    // get the skin data through their "SkinData" and "CtrlSkinData" properties.
    void ApplySkin(ui::BusinessSkinForm* SkinForm, ui::Form* Form, ui::CompressedSkinList* SkinList,
                   ui::SkinData* SkinData, const std::wstring& SkinFileName);
    // Caption icons for the skinned frame; here only biSystemMenu.
    virtual ui::BorderIcons GetSkinBorderIcons();
};

}  // namespace kv
