#pragma once

// Whether `c` ends a folder's name in a path: '/' and '\' alike, as Windows takes both and
// the paths the agent is given may hold either.
constexpr bool EhSeparadorPasta(char c) { return c == '/' || c == '\\'; }
