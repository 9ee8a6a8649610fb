// The update test's newer agent: the same agent, built as version 9.5 (this definition takes
// the place of the build's own VersaoAgente.cpp).
const char* VersaoAgente() { return "9.5"; }
