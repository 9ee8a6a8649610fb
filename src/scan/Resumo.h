#pragma once
#include <cstdint>
#include <string>

// The four counts that a folder and a whole cycle report, in the two forms they are written.
struct TContagem {
    int32_t enviados, jaEnviados, invalidos, falhas;
    bool Pendencias() const { return falhas > 0 || invalidos > 0; }
};
// For the log: "E enviado(s), J ja enviado(s) antes, I invalido(s), F com falha".
std::string ResumoLog(const TContagem& c);
// For the log view: "E Novos enviados, J já enviados antes - I inválidos, F com falhas".
std::string ResumoTela(const TContagem& c);
