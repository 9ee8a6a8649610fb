#pragma once
#include <sys/types.h>
#include <string>
#include <string_view>

// Replaces a file's contents so that the disk holds either the old file or the new one,
// never a part: a temporary file beside it, written and synced, renamed over it, and the
// folder synced. `modo` is the new file's permission bits. Returns 0, or the errno of the
// step that failed (the temporary file is then removed).
int GravarAtomico(const std::string& caminho, std::string_view bytes, mode_t modo);
