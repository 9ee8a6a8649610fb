#pragma once
#include <cstdint>
#include <string>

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
