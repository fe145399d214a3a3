/*
 * Keeps the one registered FormHost in a file-local pointer, null until set.
 */
#include "ui/FormHost.h"

namespace kv::ui {

namespace {
FormHost* host = nullptr;
}  // namespace

FormHost* CurrentFormHost() {
    return host;
}

void SetFormHost(FormHost* h) {
    host = h;
}

}  // namespace kv::ui
