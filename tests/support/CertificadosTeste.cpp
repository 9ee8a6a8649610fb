/*
 * Builds the paths of a test certificate set and keeps one set for the whole process, taken from
 * an environment folder or generated on first use. CertificadosEm only composes names and does not
 * look at the disk.
 */
#include "support/CertificadosTeste.h"
#include <cstdlib>
#include <stdexcept>
#include "support/Ambiente.h"

TCertificadosTeste CertificadosEm(const std::string& dir) {
    TCertificadosTeste c;
    c.dir = dir;
    c.ca = dir + "/ca.pem";
    c.confianca = dir + "/confianca";
    auto par = [&](const std::string& nome) {
        // "bom" gives dir/bom.pem and dir/bom-chave.pem.
        return TParCertificado{dir + "/" + nome + ".pem", dir + "/" + nome + "-chave.pem"};
    };
    c.bom = par("bom");
    c.outroNome = par("outro-nome");
    c.vencido = par("vencido");
    c.estranho = par("estranho");
    return c;
}

const TCertificadosTeste& CertificadosTeste() {
    static const TCertificadosTeste c = [] {
        // A variable that is set but empty counts as unset.
        if (const char* dado = std::getenv("VENDRILL_CERTIFICADOS_TESTE"); dado && *dado) return CertificadosEm(dado);
#ifdef _WIN32
        throw std::runtime_error("VENDRILL_CERTIFICADOS_TESTE nao definida (scripts/test --windows a define)");
#else
        // Removed when the process ends.
        static const struct TPasta {
            std::string dir = TempDirNovo("vendrill-certificados-");
            ~TPasta() { RemoverArvore(dir); }
        } pasta;
        return GeraCertificados(pasta.dir);
#endif
    }();
    return c;
}
