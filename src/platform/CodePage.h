#pragma once
#include <string>
#include <string_view>

// The "ANSI code page" of this platform: text we write is UTF-8; text we read is
// UTF-8 when valid, otherwise Windows-1252 (files and databases made on Windows).
bool Utf8Valido(std::string_view s);
std::string Cp1252ParaUtf8(std::string_view s);
std::string TextoLocalParaUtf8(std::string_view s);  // the rule above
// UTF-8 to Windows-1252; characters it lacks become '?'. Returns false when any was lost.
bool Utf8ParaCp1252(std::string_view s, std::string& saida);
std::string Utf16LeParaUtf8(std::string_view bytes);
std::string Utf8ParaUtf16Le(std::string_view s);
// Decodes UTF-8 into code points; invalid bytes are taken as Windows-1252.
std::u32string Utf8ParaCodigos(std::string_view s);
std::string CodigosParaUtf8(std::u32string_view s);

// A text fit for one line of the log or the log view, whatever it came from (a file name,
// a portal's answer, an ERP value): valid UTF-8, bytes that are not taken as Windows-1252,
// and every control character - line breaks, tabs, C1 controls, the Unicode line and
// paragraph separators - written as "%XX" (or "%uXXXX"), so that no text can break the
// line it stands in or forge another.
std::string TextoDeUmaLinha(std::string_view s);
