// The program's sound and bitmap resources, looked up by name at run time (names matched
// without regard to case).
#pragma once

#include <string>

#include "ui/Image.h"
#include "ui/Picture.h"

namespace kv::ui {

// Plays the program's WAVE resource of that name asynchronously from memory, cutting off a
// sound of this program that still plays. A missing resource plays nothing.
void PlayWaveResource(const std::wstring& name);
// Loads the program's bitmap resource of that name into `bitmap`; throws
// "Resource NAME not found" when there is none.
void LoadBitmapResource(Picture& bitmap, const std::wstring& name);
// Shows a copy of the bitmap resource in the picture control; on a missing resource it
// throws (as LoadBitmapResource) and the control keeps what it showed.
void ShowBitmapResource(Image* image, const std::wstring& name);

}  // namespace kv::ui
