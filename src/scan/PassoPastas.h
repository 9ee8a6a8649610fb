#pragma once
#include <cstdint>
#include <string>
#include "store/TabelaArquivos.h"

class TArmazemLocal;
class TProcessa;

// The folder pass's routines: the walk of one folder and the filter of its names.
void ListFilesFolder(TProcessa& worker, const std::string& pasta, uint8_t tipo,
                     const std::string& filtro);
std::string MascaraDoTipo(uint8_t tipo);
bool CasaMascara(const std::string& nome, const std::string& filtro);
// The route of a document kind; raises EErro for a kind the table lacks.
const char* RotaDoTipo(uint8_t tipo);
// The dedup lookup and record of one content under its kind's route, in the cycle's store.
bool JaEnviado(TArmazemLocal& armazem, const std::string& hash, uint8_t tipo);
void RegistraEnvio(TArmazemLocal& armazem, const std::string& hash, uint8_t tipo);
