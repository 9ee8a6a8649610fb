#pragma once
#include <string>

// The single-copy guard's lock file on Linux: "<home>/.local/state/vendrill/vendrill.lock"
// with the home folder the password database gives for the real user id;
// "/tmp/vendrill-<uid>.lock" when that folder does not exist.
std::string ArquivoTrava();
