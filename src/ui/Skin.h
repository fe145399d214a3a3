// Our skin layer, standing in for a skin component pack: one built-in skin, the skin
// data that binds it ("TbsSkinData"), the store of compressed skins
// ("TbsCompressedSkinList") and the skinned frame of a borderless form
// ("TbsBusinessSkinForm"). The frame draws a thin dark border around the form; skinned
// controls take the skin's fonts and colours from the skin data they are given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/Form.h"
#include "ui/SkinFrame.h"

namespace kv::ui {

// What one skin holds.
struct Skin {
    std::wstring name;
    COLORREF frameColor = RGB(40, 40, 40);
    Font labelFont;    // skinned labels
    Font captionFont;  // the frame's caption
};
// The program's one built-in skin.
const Skin& BuiltInSkin();

class CompressedSkinList : public Component {
public:
    // Holds one item, "bsSkin0", the built-in skin.
    explicit CompressedSkinList(Form* owner);
    static CompressedSkinList* Create(Form* owner);
    const std::vector<Skin>& Skins() const { return skins_; }
    std::vector<std::wstring> ItemNames() const;

private:
    std::vector<Skin> skins_;
};

class SkinData : public Component {
public:
    explicit SkinData(Form* owner);
    static SkinData* Create(Form* owner);

    // Global skin options as the skin pack names them; stored, and applied where this
    // layer has an equivalent.
    bool DlgTreeViewDrawSkin = false;
    std::wstring DlgTreeViewItemSkinDataName;
    bool DlgListViewDrawSkin = false;
    std::wstring DlgListViewItemSkinDataName;
    bool SkinnableForm = false;
    bool AnimationForAllWindows = false;
    bool EnableSkinEffects = false;
    bool ShowButtonGlowFrames = false;
    bool ShowCaptionButtonGlowFrames = false;
    bool ShowLayeredBorders = false;
    bool AeroBlurEnabled = false;
    int SkinIndex = 0;

    void SetSkinList(CompressedSkinList* list);
    CompressedSkinList* GetSkinList() const { return skinList_; }
    // Loads the skin from a compressed skin file; false when it cannot be read (the
    // built-in skin stays active).
    bool LoadFromCompressedFile(const std::wstring& path);
    // The active skin: the list's item SkinIndex, a loaded file, or the built-in one.
    const Skin& ActiveSkin() const;

private:
    CompressedSkinList* skinList_ = nullptr;
    bool fileLoaded_ = false;
    Skin fileSkin_;
};

enum BorderIcon : uint32_t {
    biSystemMenu = 1u << 0,
    biMinimize = 1u << 1,
    biMaximize = 1u << 2,
    biRollUp = 1u << 3,
    biMinimizeToTray = 1u << 4,
};
using BorderIcons = uint32_t;  // a set of BorderIcon bits

enum ClientInActiveEffectType { bsieSemiTransparent, bsieBlur, bsieGrayed };

class BusinessSkinForm : public Component, public SkinFrame {
public:
    // Attaches itself to the owner form's frame.
    explicit BusinessSkinForm(Form* owner);
    ~BusinessSkinForm() override;
    static BusinessSkinForm* Create(Form* owner);

    bool ClientInActiveEffect = false;
    ClientInActiveEffectType ClientInActiveEffectTypeValue = bsieSemiTransparent;
    bool ShowIcon = true;
    bool UseSkinFontInCaption = true;
    bool UseSkinFontInMenu = true;
    bool UseSkinSizeInMenu = true;
    bool HideCaptionButtons = true;
    bool DisableSystemMenu = true;
    bool UseDefaultSysMenu = true;
    bool AlwaysMinimizeToTray = false;
    bool AlwaysShowInTray = false;
    bool AlphaBlend = false;
    bool Magnetic = false;
    BorderIcons borderIcons = 0;

    SkinData* GetSkinData() const { return skinData_; }
    void SetSkinData(SkinData* d);  // repaints the frame
    SkinData** SkinDataProperty() override { return &skinData_; }

    void PaintFrame(HDC dc, const RECT& client) override;
    // DisableSystemMenu: the system menu never opens (Alt+Space, the taskbar's menu).
    bool FilterMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

private:
    SkinData* skinData_ = nullptr;
};

}  // namespace kv::ui
