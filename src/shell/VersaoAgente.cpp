#include "shell/Atualizacoes.h"

#ifndef VENDRILL_VERSAO
#error "VENDRILL_VERSAO must come from the build settings"
#endif

// Alone in its file: an executable that links its own definition (the tests' builds of other
// versions) takes it instead of this one.
const char* VersaoAgente() { return VENDRILL_VERSAO; }
