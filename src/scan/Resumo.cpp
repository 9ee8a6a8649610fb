#include "scan/Resumo.h"

std::string ResumoLog(const TContagem& c) {
    return std::to_string(c.enviados) + " enviado(s), " + std::to_string(c.jaEnviados) + " ja enviado(s) antes, " +
           std::to_string(c.invalidos) + " invalido(s), " + std::to_string(c.falhas) + " com falha";
}

std::string ResumoTela(const TContagem& c) {
    return std::to_string(c.enviados) + " Novos enviados, " + std::to_string(c.jaEnviados) + " já enviados antes - " +
           std::to_string(c.invalidos) + " inválidos, " + std::to_string(c.falhas) + " com falhas";
}
