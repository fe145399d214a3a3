// Compiles every public header of the common library once on its own.
#include "common/ImgBtn.h"
#include "common/Obj_CommForm.h"
#include "common/Obj_CommLangForm.h"
#include "common/Obj_CommSkinLangForm.h"
#include "common/TextImageButton.h"
