// Web addresses that come from outside (an update answer, a redirect): which of them may go
// to the shell, and where a redirect leads. Portable, so it is tested without Windows.
#pragma once

#include <string>
#include <string_view>

namespace kv {

// True for "http://" or "https://" (any case) followed by a host, with no white space or
// control character anywhere. Only such an address opens a web page: handed to the shell,
// anything else (a program, a file, a share, another protocol's handler) would run
// something instead.
bool IsWebAddress(std::wstring_view address);

// The address a redirect's Location leads to from `current` (an absolute http or https
// address): an absolute Location as it stands, "//host/..." with the current scheme,
// "/path" on the current host, "?query" on the current path, any other text relative to the
// current path's folder. Empty for an empty Location.
std::wstring ResolveLocation(std::wstring_view current, std::wstring_view location);

}  // namespace kv
