#pragma once
#include <cstdint>
#include <string>
#include "store/EstadoArquivos.h"
#include "store/TabelaArquivos.h"

class TArquivoLeitura;
struct TInfoArquivo;
class TArmazemLocal;
class TProcessa;

// The folder pass's routines.
void ListFilesFolder(TProcessa& worker, const std::string& pasta, uint8_t tipo,
                     const std::string& filtro);
std::string MascaraDoTipo(uint8_t tipo);
bool CasaMascara(const std::string& nome, const std::string& filtro);
bool XmlValido(const std::string& caminho);
std::string HashArquivo(const std::string& caminho);
// The dedup lookup and record of one content under its kind's route, in the cycle's store.
bool JaEnviado(TArmazemLocal& armazem, const std::string& hash, uint8_t tipo);
void RegistraEnvio(TArmazemLocal& armazem, const std::string& hash, uint8_t tipo);

// One read of a file for both the well-formedness check and the digest, with what the
// file was (size, times, device, inode) when it was opened; `registrado` is left 0 and
// `hash` is set only when the file is well-formed. Raises EErro as XmlValido does.
TEstadoArquivo ConfereArquivo(const std::string& caminho);
// The same on a file the caller opened and keeps: after it, the file is at its end.
TEstadoArquivo ConfereArquivo(TArquivoLeitura& arq);
// What the file system says of the file (size, times, device, inode), the rest left as it
// starts.
TEstadoArquivo EstadoDoArquivo(const TInfoArquivo& info);
