#pragma once
#include <string>
#include "store/EstadoArquivos.h"

class TArquivoLeitura;
struct TInfoArquivo;

// The reads of a candidate file. Each raises EErro when the file cannot be opened or read.
// A file past one of the check's bounds (scan/LimitesXml.h) is not well-formed, and
// `limite`, when given, names the bound; it is left empty otherwise.
bool XmlValido(const std::string& caminho, std::string* limite = nullptr);
std::string HashArquivo(const std::string& caminho);

// One read of a file for both the well-formedness check and the digest, with what the
// file was (size, times, device, inode) when it was opened; `registrado` is left 0 and
// `hash` is set only when the file is well-formed. Raises EErro as XmlValido does.
TEstadoArquivo ConfereArquivo(const std::string& caminho, std::string* limite = nullptr);
// The same on a file the caller opened and keeps: after it, the file is at its end.
TEstadoArquivo ConfereArquivo(TArquivoLeitura& arq, std::string* limite = nullptr);
// What the file system says of the file (size, times, device, inode), the rest left as it
// starts.
TEstadoArquivo EstadoDoArquivo(const TInfoArquivo& info);
