#pragma once
// placeholder: helpers for the Win32 and end-to-end tests
