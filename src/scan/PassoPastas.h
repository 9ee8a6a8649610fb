#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include "store/EstadoArquivos.h"
#include "store/TabelaArquivos.h"

class TArquivoLeitura;
struct TInfoArquivo;
class TConnection;
class TProcessa;

// The folder pass's routines.
void ListFilesFolder(TProcessa& worker, const std::string& pasta, uint8_t tipo,
                     const std::string& filtro);
std::string MascaraDoTipo(uint8_t tipo);
bool CasaMascara(const std::string& nome, const std::string& filtro);
bool XmlValido(const std::string& caminho);
std::string HashArquivo(const std::string& caminho);
bool JaEnviado(const std::string& hash, uint8_t tipo);
void RegistraEnvio(const std::string& hash, uint8_t tipo);
// The same record on a connection the caller holds; committed when it returns.
void RegistraEnvio(TConnection& con, const std::string& hash, uint8_t tipo);

// One read of a file for both the well-formedness check and the digest, with what the
// file was (size, times, device, inode) when it was opened; `registrado` is left 0 and
// `hash` is set only when the file is well-formed. Raises EErro as XmlValido does.
TEstadoArquivo ConfereArquivo(const std::string& caminho);
// The same on a file the caller opened and keeps: after it, the file is at its end.
TEstadoArquivo ConfereArquivo(TArquivoLeitura& arq);
// What the file system says of the file (size, times, device, inode), the rest left as it
// starts.
TEstadoArquivo EstadoDoArquivo(const TInfoArquivo& info);

// What the folder passes of one worker share: the contents sent to each upload route,
// each loaded from `arquivos` the first time a pass of that route needs it and kept in
// step with every record the passes add. Anything else that deletes from `arquivos` must
// drop it (EsqueceEnviados).
struct TMemoriaPastas {
    std::array<std::optional<TConjuntoHashes>, 11> enviados;
};
void EsqueceEnviados(TProcessa& worker);
