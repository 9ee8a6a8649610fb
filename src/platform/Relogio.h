#pragma once
#include <chrono>
#include <ctime>
#include <functional>
#include <string>

// The one clock of the process. Tests replace it to move through days and paces.
using TMomento = std::chrono::system_clock::time_point;

TMomento Agora();
void DefinirRelogio(std::function<TMomento()> relogio);  // empty function: the system clock
std::tm HoraLocal(TMomento t);
std::string FormatarMomento(TMomento t, const char* formatoStrftime);
