#pragma once

// For the modes that print (--once, --headless, --help, --proteger-chave): the standard
// streams reach the console the program was started from, in UTF-8. On Windows a program
// without a console of its own (a window program started from a prompt) attaches to its
// parent's, and the console is switched to UTF-8 until the process ends; streams already
// redirected (a pipe, a file) are left as they are. Linux has nothing to do.
void UsaConsoleDoPai();
