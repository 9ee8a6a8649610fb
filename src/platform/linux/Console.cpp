#include "platform/Console.h"

// A terminal takes the UTF-8 the agent writes as it is.
void UsaConsoleDoPai() {}
