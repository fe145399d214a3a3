// Where the update service lives. Windows only (the settings are in the registry).
#pragma once

#include <string>

#include "online/ServiceProtocol.h"

namespace kv {

// The service's scheme and host (and optional path), without a trailing "/". A REG_SZ value
// "UpdateServiceBaseUrl" under HKCU\SOFTWARE\tessamir overrides the built-in address when it
// holds a valid http:// or https:// address (IsValidServiceBaseUrl); anything else there is
// ignored.
std::wstring UpdateServiceBaseUrl();

}  // namespace kv
