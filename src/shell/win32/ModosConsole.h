#pragma once
#include "shell/Argumentos.h"

// Every mode but the desktop one (--once, --headless, --proteger-chave, --help, and a wrong
// option): they print, to the console the program was started from. Returns the process's
// exit code.
int ExecutaModoDeConsole(TModo modo);
