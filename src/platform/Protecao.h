#pragma once
#include <string>

// Per-user protection of stored credentials: AES-256-GCM with a random per-user key kept
// in the user's configuration folder (mode 0600), written as a fixed marker + Base64.
extern const char* const MARCADOR_PROTEGIDO;

std::string ProtegerTexto(const std::string& texto);      // raises EErro on failure
// A protected value gives its text; any other value is plain text and comes back as it is.
// A protected value that cannot be opened (another user's key, damaged) gives an empty text,
// so the key gate reports a missing key instead of sending a wrong one.
std::string DesprotegerTexto(const std::string& valor);
bool TextoProtegido(const std::string& valor);
std::string Base64Codificar(const std::string& bytes);
bool Base64Decodificar(const std::string& texto, std::string& bytes);
