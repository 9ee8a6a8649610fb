// PLACEHOLDER until this stage is built: replace this whole file.
#include "scan/Processa.h"

bool TProcessa::EtapaConferirChave(const std::string&, const std::string&) { return true; }
