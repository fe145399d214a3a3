/*
 * Wraps resource lookups for sounds and bitmaps: a missing sound is ignored, while a missing
 * bitmap throws std::runtime_error naming the resource.
 */
#include "ui/Resources.h"

#include <windows.h>

#include <mmsystem.h>

#include <stdexcept>

#include "ui/Picture.h"

namespace kv::ui {

namespace {
std::string Narrow(const std::wstring& s) {
    std::string out;
    // Characters outside ASCII become '?', so L"Zeé" gives "Ze?" for the narrow exception message.
    for (wchar_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}
}  // namespace

void PlayWaveResource(const std::wstring& name) {
    const std::string_view bytes = ResourceBytes(name, L"WAVE");
    if (bytes.empty()) return;
    // Resource memory lives as long as the process, so the asynchronous play may read it.
    sndPlaySoundW(reinterpret_cast<LPCWSTR>(bytes.data()), SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
}

void LoadBitmapResource(Picture& bitmap, const std::wstring& name) {
    Picture loaded = Picture::FromBitmapResource(name);
    if (loaded.Empty()) throw std::runtime_error("Resource " + Narrow(name) + " not found");
    // The assignment happens only after a successful load, so a throw leaves the caller's picture
    // unchanged.
    bitmap = loaded;
}

void ShowBitmapResource(Image* image, const std::wstring& name) {
    Picture temporary;
    LoadBitmapResource(temporary, name);
    // A null image still loads the resource and can still throw; only the showing is skipped.
    if (image) image->SetPicture(temporary);
}

}  // namespace kv::ui
