// Waits on the UI thread that keep the window alive: finished wave buffers are
// still handed back and the window still repaints, while clicks and keys wait
// until the wait is over (as they waited behind a plain sleep).
#pragma once

#include <functional>

// Waits `ms` milliseconds in a local event loop that excludes user input.
// Thread: UI.
void WaitWithoutInput(int ms);

// Replaces how WaitWithoutInput passes the time (tests advance a virtual device
// clock instead of waiting); an empty function restores the event loop.
// Returns the previous one. Thread: UI.
using UiWaitFunction = std::function<void(int ms)>;
UiWaitFunction SetUiWaitFunction(UiWaitFunction wait);
