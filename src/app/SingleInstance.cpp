#include "app/SingleInstance.h"

#include <windows.h>

#include "app/AppConfig.h"
#include "win/Handles.h"
#include "win/RunningInstance.h"

namespace kv {

namespace {

// Held for the life of the process unless released.
unique_handle g_instanceMutex;

}  // namespace

bool ClaimSingleInstance() {
    g_instanceMutex.reset(CreateMutexW(nullptr, FALSE, kInstanceMutexName));
    if (GetLastError() != ERROR_ALREADY_EXISTS) return true;
    // Another instance runs: bring its window up.
    ShowRunningInstance(kMainClassName, WM_SHOWMAINFORM);
    g_instanceMutex.reset();
    return false;
}

void ReleaseSingleInstance() {
    g_instanceMutex.reset();
}

void RetakeSingleInstance() {
    g_instanceMutex.reset(CreateMutexW(nullptr, FALSE, kInstanceMutexName));
}

}  // namespace kv
