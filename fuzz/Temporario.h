#pragma once
#include <unistd.h>
#include <string>

// A memory-backed folder when there is one: the profile writer syncs every file it
// writes, and the fuzzers write hundreds of files a second.
inline std::string ModeloTemporario(const std::string& nome) {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/" + nome + "-XXXXXX";
}
