// PLACEHOLDER until this stage is built: replace this whole file.
#include "scan/Processa.h"

void TProcessa::ProcessaCampo(const std::string&, uint8_t, const std::string&) {}
void TProcessa::ProcessaPasta(const std::string&, uint8_t, const std::string&) {}
