// PLACEHOLDER until this stage is built: replace this whole file.
#include "scan/Processa.h"

void TProcessa::ReenvioTotalSolicitado() {}
void TProcessa::ResetDedupNfse() {}
