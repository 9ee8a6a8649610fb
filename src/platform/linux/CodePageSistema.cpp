#include "platform/CodePage.h"

// Linux has no ANSI code page of its own: the text that is not UTF-8 comes from files and
// databases made on a Brazilian Windows, so it is Windows-1252.
std::string AnsiParaUtf8(std::string_view s) { return Cp1252ParaUtf8(s); }

bool Utf8ParaAnsi(std::string_view s, std::string& saida) { return Utf8ParaCp1252(s, saida); }
