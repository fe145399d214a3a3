// One Kestrevo per user: the named mutex "DizedAV", held from start to the end of the process.
#pragma once

namespace kv {

// Creates the mutex. False when it already existed: another instance runs (its main window,
// if any, has been asked to come up). Any other outcome, creation failure included, lets this
// instance start.
bool ClaimSingleInstance();

// Gives the claim up before the process ends, so that an instance started from now on (the
// restart after a database update) is not turned away by this one while it shuts down.
void ReleaseSingleInstance();

// Takes the claim again after a restart that could not be started: this instance goes on,
// and a later start must find it.
void RetakeSingleInstance();

}  // namespace kv
