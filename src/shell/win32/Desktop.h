#pragma once

// The agent with its window and its notification-area icon: guard, window, message loop.
// Ends the process itself.
[[noreturn]] void ExecutaDesktop();
