#pragma once
#include <optional>
#include <string>

// The profile-file (INI) engine, with the behaviour of the Windows profile functions:
// names matched without regard to case, blanks and one pair of quotes stripped on read,
// values cut at 2,047 characters, a write replaces the key's line in place (a new key at
// the end of its section, a new section at the end of the file), UTF-16 LE files with
// their byte-order mark kept in UTF-16 LE. Each access is indivisible under one lock, and
// a write replaces the file atomically (temporary file + rename), so a crash or a full
// disk leaves either the old file or the new one.
constexpr size_t PERFIL_MAX_VALOR = 2047;

std::string LerPerfil(const std::string& arquivo, const std::string& secao,
                      const std::string& chave, const std::string& padrao);
// The value, or nothing when the file, section or key is absent.
std::optional<std::string> LerPerfilSeHouver(const std::string& arquivo, const std::string& secao,
                                             const std::string& chave);
// Raises EErro naming the file when the write is refused.
void GravarPerfil(const std::string& arquivo, const std::string& secao,
                  const std::string& chave, const std::string& valor);

// Booleans and integers as the profile functions read them.
int LerPerfilInteiro(const std::string& arquivo, const std::string& secao,
                     const std::string& chave, int padrao);
bool LerPerfilBool(const std::string& arquivo, const std::string& secao,
                   const std::string& chave, bool padrao);
// A credential: protected or plain. A protected value that does not open gives an empty
// text, and `motivo` (when given) says why; otherwise `motivo` is emptied.
std::string LerPerfilCredencial(const std::string& arquivo, const std::string& secao,
                                const std::string& chave, const std::string& padrao,
                                std::string* motivo = nullptr);

// Text to integer as the run-time library reads it: decimal, "0x"/"$" hexadecimal,
// optional sign; false when the text is not an integer.
bool TextoParaInteiro(const std::string& texto, long long& valor);
