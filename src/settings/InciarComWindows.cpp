#include "settings/InciarComWindows.h"
#include <cerrno>
#include <cstring>
#include <filesystem>
#include "log/Log.h"
#include "platform/Erro.h"
#include "platform/GravacaoAtomica.h"
#include "platform/InicioSessao.h"
#include "platform/Sistema.h"

namespace fs = std::filesystem;

#ifdef _WIN32

void InciarComWindows(bool iniciar) {
    try {
        RegistrarInicioSessao(iniciar, CaminhoExecutavel());  // a key that cannot be opened: nothing to say
    } catch (const std::exception& e) {
        TLog::GetInstance()->ERRO("InciarComWindows", e.what());
    }
}

#else

namespace {

void GravaInteiro(const std::string& caminho, const std::string& texto) {
    // Replaced whole, so a session manager never reads half an entry.
    if (int erro = GravarAtomico(caminho, texto, 0644))
        throw EErro("Nao foi possivel gravar " + caminho + ": " + std::strerror(erro));
}

}  // namespace

std::string ArquivoInicioSessao() {
    return PastaConfiguracaoUsuario() + "/autostart/vendrill.desktop";
}

std::string ArgumentoExecDesktop(const std::string& argumento) {
    // Inside a quoted argument, '"', '`', '$' and '\' take a backslash; then the value as a
    // whole follows the string escapes of the format, which double every backslash. A '%'
    // would start a field code, so it is doubled too.
    std::string r = "\"";
    for (char c : argumento) {
        switch (c) {
            case '"': r += "\\\\\""; break;
            case '`': r += "\\\\`"; break;
            case '$': r += "\\\\$"; break;
            case '\\': r += "\\\\\\\\"; break;
            case '%': r += "%%"; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            default: r += c;
        }
    }
    r += "\"";
    return r;
}

std::string EntradaInicioSessao(const std::string& executavel) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vendrill\n"
           "Comment=Envia os XML fiscais ao painel do contador\n"
           "Exec=" + ArgumentoExecDesktop(executavel) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

void InciarComWindows(bool iniciar) {
    const fs::path entrada = ArquivoInicioSessao();
    std::error_code ec;
    fs::create_directories(entrada.parent_path(), ec);
    if (ec || !fs::is_directory(entrada.parent_path(), ec)) return;  // nowhere to register: nothing to say
    try {
        if (iniciar) {
            GravaInteiro(entrada.string(), EntradaInicioSessao(CaminhoExecutavel()));
        } else if (fs::symlink_status(entrada, ec).type() != fs::file_type::not_found && !ec) {
            if (!fs::remove(entrada, ec) || ec)
                throw EErro("Nao foi possivel remover " + entrada.string() + ": " + ec.message());
        }
    } catch (const std::exception& e) {
        TLog::GetInstance()->ERRO("InciarComWindows", e.what());
    }
}

#endif
