// Root of the program's own form classes; adds nothing to the toolkit form.
#pragma once

#include "ui/Form.h"

namespace kv {

class TCommForm : public ui::Form {};

}  // namespace kv
