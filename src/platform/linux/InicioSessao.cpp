#include <filesystem>
#include "platform/Erro.h"
#include "platform/GravacaoAtomica.h"
#include "platform/InicioSessao.h"
#include "platform/linux/InicioSessao.h"
#include "platform/Sistema.h"
#include "platform/linux/Usuario.h"

namespace fs = std::filesystem;

std::string ArquivoInicioSessao() {
    const std::string config = PastaConfiguracaoUsuario();
    return config.empty() ? std::string() : config + "/autostart/vendrill.desktop";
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

namespace {
// Nowhere to register (no home folder, or the folder cannot be made): nothing to do.
bool PastaDaEntrada(const fs::path& entrada) {
    std::string erro;
    return !entrada.empty() && CriaPastasPrivadas(entrada.parent_path().string(), erro);
}
}  // namespace

void RegistraInicioSessao(const std::string& executavel) {
    const fs::path entrada = ArquivoInicioSessao();
    if (!PastaDaEntrada(entrada)) return;
    // Replaced whole, so a session manager never reads half an entry.
    const std::string erro = GravarAtomico(entrada.string(), EntradaInicioSessao(executavel));
    if (!erro.empty()) throw EErro("Nao foi possivel gravar " + entrada.string() + ": " + erro);
}

void RemoveInicioSessao() {
    const fs::path entrada = ArquivoInicioSessao();
    std::error_code ec;
    if (entrada.empty()) return;
    if (fs::symlink_status(entrada, ec).type() == fs::file_type::not_found || ec) return;
    if (!fs::remove(entrada, ec) || ec)
        throw EErro("Nao foi possivel remover " + entrada.string() + ": " + ec.message());
}
