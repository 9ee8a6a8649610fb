// PLACEHOLDER until this stage is built: replace this whole file.
#include "scan/Processa.h"

void TProcessa::ProcessaStatusERP() {}
void TProcessa::ProcessaNfseERP() {}
void TProcessa::ProcessaDescartesERP() {}
