#pragma once

// The agent with its window and its notification-area icon: guard, window, message loop.
// Returns the process's exit code when the loop has ended.
int ExecutaDesktop();
