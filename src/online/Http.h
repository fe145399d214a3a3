// GET requests over WinHTTP. Kept apart from anything that includes wininet.h: the two
// headers clash under MinGW.
#pragma once

#include <string>

#include "online/ResponseBody.h"

namespace kv {

// The body of a GET of url as text (see DecodeResponseBody), or "" on any failure: a bad or
// empty URL, a scheme other than http or https, name resolution, a refused connection, more
// than 15 redirects in a row, a status that is not 2xx after the redirects, or the time-out.
// The whole request, connection included, ends within readTimeoutMs. Never throws, shows
// nothing. Blocks the calling thread.
std::wstring HttpGetText(const std::wstring& url, unsigned readTimeoutMs);

// The same request, with what HttpGetText hides: whether the body was cut and whether it was
// well-formed UTF-8. False (and an empty out) on any failure.
bool HttpGetBody(const std::wstring& url, unsigned readTimeoutMs, ResponseText& out);

}  // namespace kv
