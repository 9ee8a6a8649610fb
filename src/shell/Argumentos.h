#pragma once
#include <string>

// How the program was asked to run: the same options on both systems.
enum class TModo { Desktop, SemJanela, UmaVez, Ajuda, ProtegerChave, Invalido };
TModo ModoDosArgumentos(int argc, char** argv);
// The Portuguese help, with the way to stop --headless that this system offers.
std::string TextoAjuda();
