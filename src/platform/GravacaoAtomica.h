#pragma once
#include <string>
#include <string_view>

// Replaces a file's contents so that the disk holds either the old file or the new one,
// never a part: a temporary file beside it is written and flushed, then put in its place
// (rename and a folder sync on Linux, ReplaceFile/MoveFileEx with write-through on
// Windows). A file that already exists keeps its permissions; a new one is the user's alone
// (Linux: 0600). Returns an empty text, or
// the system's reason when a step failed (the temporary file is then removed).
std::string GravarAtomico(const std::string& caminho, std::string_view bytes);
