#include "scan/PassoPastas.h"
#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "platform/Arquivos.h"
#include "platform/Erro.h"
#include "platform/Interrupcao.h"
#include "platform/Relogio.h"
#include "platform/Texto.h"
#include "scan/ConferenciaArquivo.h"
#include "scan/FilaEnvios.h"
#include "scan/Processa.h"
#include "scan/Vigilancia.h"
#include "settings/Configuracao.h"
#include "settings/TiposDocumento.h"
#include "store/ArmazemLocal.h"

namespace {

bool TerminaSemCaixa(std::string_view nome, std::string_view fim) {
    return fim.size() <= nome.size() && IguaisSemCaixa(nome.substr(nome.size() - fim.size()), fim);
}


// A filter split once into its endings, for the many names of one walk.
class TMascara {
public:
    explicit TMascara(const std::string& filtro) {
        size_t ini = 0;
        for (;;) {
            const size_t fim = filtro.find(';', ini);
            std::string peca = filtro.substr(ini, fim == std::string::npos ? std::string::npos : fim - ini);
            if (!peca.empty() && peca[0] == '!')
                exclusoes_.push_back(peca.substr(1));
            else if (!peca.empty())
                inclusoes_.push_back(std::move(peca));
            if (fim == std::string::npos) break;
            ini = fim + 1;
        }
    }

    bool Casa(std::string_view nome) const {
        for (const auto& p : exclusoes_)
            if (TerminaSemCaixa(nome, p)) return false;
        for (const auto& p : inclusoes_)
            if (TerminaSemCaixa(nome, p)) return true;
        return inclusoes_.empty();
    }

private:
    std::vector<std::string> exclusoes_, inclusoes_;
};

// Real folders already walked in this pass (device and inode; volume and file index on
// Windows): a link or a junction back into the tree, or two links to one folder, is
// descended once, so the walk always ends.
using TVisitadas = std::set<std::pair<int64_t, int64_t>>;

// File states are written to the store in one transaction at most this many at a time.
constexpr size_t LOTE_ESTADO = 1000;

// The time now on the process clock, in the unit of the files' times.
int64_t AgoraNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Agora().time_since_epoch()).count();
}

// One walk of one configured folder: its kind, what the walk learnt that the store does not
// know yet, and the one buffer that each entry's path is built in. What the store remembers
// is read a folder at a time, by the walk of that folder (Percorre).
struct TPassagem {
    TPassagem(TProcessa& w, uint8_t tipo, const std::string& filtro, const std::string& pasta)
        : w(w), tipo(tipo), mascara(filtro), caminho(pasta), raiz(pasta), fila(w, tipo) {}

    TProcessa& w;
    uint8_t tipo;
    TMascara mascara;
    std::string caminho;
    TVisitadas visitadas;
    std::string raiz;  // the configured folder

    // The long-running agent's vigilance, and this walk's group in it; null in --once.
    TVigilancia* vigilancia = nullptr;
    int grupo = -1;

    // When a file was checked, as the file system that holds it tells time: a share whose
    // clock lags the agent's would otherwise make a file changed within the same coarse
    // tick look settled. Read once per walk, from a stamp the file system writes, before
    // the first file that is read; a walk that reads nothing never writes the stamp.
    bool temRelogio = false;
    int64_t relogioFs = 0;
    int64_t InicioDaLeitura() {
        if (!temRelogio) {
            temRelogio = true;
            // A folder that takes no stamp (read-only) has only the process clock.
            if (!RelogioDaPasta(raiz, relogioFs)) relogioFs = AgoraNanos();
        }
        return relogioFs;
    }

    // A name this walk takes: an XML file (the ending in lower case) that passes the filter.
    bool Candidato(std::string_view nome) const {
        return nome.size() >= 4 && nome.compare(nome.size() - 4, 4, ".xml") == 0 && mascara.Casa(nome);
    }

    // The file-state cache, a folder at a time; once the store did not answer, every file
    // of the rest of the walk is read.
    bool comEstado = true;
    std::vector<std::pair<std::string, TEstadoArquivo>> novos;
    // States that are to name the `arquivos` row of their content (TEntrada::envioNovo).
    std::vector<std::pair<std::string, int64_t>> envios;

    // What the walk found, applied in walk order while its uploads travel.
    TFilaEnvios fila;

    // The states of the files right in the folder at `caminho`; false without them.
    bool CarregaEstado(TEstadoPasta& estado) {
        if (!comEstado) return false;
        try {
            w.FArmazem.CarregaEstadoPasta(caminho, RotaDoTipo(tipo), estado);
            return true;
        } catch (const std::exception&) {
            comEstado = false;
            novos.clear();
            envios.clear();
            return false;
        }
    }

    // A cache that cannot be written is only a cache that is not there: the next cycle
    // reads those files again.
    void GravaNovos() {
        if (!comEstado) return;
        try {
            w.FArmazem.GravaEstadoArquivos(novos, {});
            w.FArmazem.GravaEnvioEstados(envios);
        } catch (const std::exception&) {
        }
        novos.clear();
        envios.clear();
    }

    // Rows of files the walk of the folder at `caminho` no longer met go, so that the table
    // follows the folder: of its files, and everything under a sub-folder it did not go
    // into. Rows this walk would never meet stay: under a hidden folder (the walk never
    // enters one, but a setting of its own may name it), or of a name this kind's filter
    // does not take (another kind's setting may name the same folder).
    void ApagaEsquecidos(TEstadoPasta& estado) {
        if (!comEstado) return;
        const size_t base = caminho.size() + 1;
        try {
            if (!estado.TodosVistos())
                w.FArmazem.ApagaEstados(caminho, true, [&](std::string_view c) {
                    const std::string_view nome = c.substr(base);
                    if (nome.empty() || nome[0] == '.' || !Candidato(nome)) return false;
                    const TEstadoPasta::TEntrada* e = estado.Procura(nome);
                    return e && !e->visto;
                });
            for (size_t i = 0; i < estado.subpastas.size(); ++i) {
                const std::string& sub = estado.subpastas[i];
                if (estado.SubpastaPercorrida(i) || sub.empty() || sub[0] == '.') continue;
                w.FArmazem.ApagaEstados(caminho + "/" + sub, false, [&](std::string_view c) {
                    return c.find("/.", base) == std::string_view::npos && Candidato(c.substr(c.rfind('/') + 1));
                });
            }
        } catch (const std::exception&) {
        }
    }
};

// False when the entry is known not to be a regular file: a device, a pipe or a socket in
// the listing, or a link whose target is one. A link that could not be followed is left to
// the open, which fails on it.
bool EhArquivoComum(const TListagemPasta::TEntrada& e, const TInfoArquivo* jaVisto) {
    if (e.tipo == TListagemPasta::TTipoEntrada::Outro) return false;
    return !jaVisto || jaVisto->tipo == TInfoArquivo::TTipo::Comum;
}

// The outcome of the file at p.caminho, entry `e` of the open folder `pasta` whose states are
// `estado` (null without them); `jaVisto` is what the entry's link led to when the walk
// already looked. An upload it needs is started.
TPendente ExaminaArquivo(TPassagem& p, TListagemPasta& pasta, const TListagemPasta::TEntrada& e,
                         const TInfoArquivo* jaVisto, TEstadoPasta* estado) {
    using TTipo = TPendente::TTipo;
    const std::string& caminho = p.caminho;
    try {
        // An unchanged file answers from the cache: what its check found, and whether its
        // content was sent. Anything else (changed, new, not a regular file, cannot be
        // looked at, or due for upload) takes the whole road, reading the file first.
        TEstadoPasta::TEntrada* salvo = estado ? estado->Procura(e.nome) : nullptr;
        if (salvo) {
            TInfoArquivo info;
            const TInfoArquivo* atual = jaVisto ? jaVisto
                                        : (e.temInfo && e.tipo == TListagemPasta::TTipoEntrada::Arquivo) ? &e.info
                                        : pasta.InfoEntrada(e, info)                                      ? &info
                                                                                                          : nullptr;
            if (atual && atual->tipo == TInfoArquivo::TTipo::Comum && salvo->Confiavel(EstadoDoArquivo(*atual))) {
                estado->MarcaVisto(*salvo);
                if (!salvo->valido) return TPendente::De(TTipo::Invalido, caminho);
                if (salvo->enviado) {
                    if (salvo->envioNovo != 0 && p.comEstado) {
                        p.envios.emplace_back(caminho, salvo->envioNovo);
                        if (p.envios.size() >= LOTE_ESTADO) p.GravaNovos();
                    }
                    return TPendente::De(TTipo::JaEnviado, caminho);
                }
            }
        }

        // Only a regular file is ever opened: a FIFO, a device or a link to one is judged
        // by what the listing and a look at the link's target say, without an open, which
        // could block or act on the device. The open checks the type again, for a file
        // swapped in between.
        if (!EhArquivoComum(e, jaVisto)) throw EErro("não é um arquivo comum");

        // Taken before the read: a write after this moment gives the file a later time.
        const int64_t inicio = p.InicioDaLeitura();
        // One open file for the check, the digest and the upload.
        auto arq = std::make_unique<TArquivoLeitura>(caminho);
        std::string limite;
        TEstadoArquivo lido = ConfereArquivo(*arq, &limite);
        lido.registrado = inicio;
        if (p.comEstado) {
            if (salvo) estado->MarcaVisto(*salvo);
            p.novos.emplace_back(caminho, lido);
            if (p.novos.size() >= LOTE_ESTADO) p.GravaNovos();
        }

        if (!lido.valido) return TPendente::De(TTipo::Invalido, caminho, std::move(limite));
        TPendente x = TPendente::De(TTipo::Espera, caminho);
        x.hash = lido.hash;
        x.arq = std::move(arq);
        if (p.fila.EmEnvio(x.hash)) return x;
        if (p.fila.JaEnviadoNaRota(x.hash)) return TPendente::De(TTipo::JaEnviado, caminho);
        p.fila.IniciaEnvio(x);
        return x;
    } catch (const EErro& erro) {
        return TPendente::De(TTipo::Pulado, caminho, erro.Mensagem());
    } catch (const std::exception& erro) {
        return TPendente::De(TTipo::Pulado, caminho, erro.what());
    }
}

// Walks the folder whose path is in p.caminho; false when it was not gone into (cannot be
// opened, or walked already in this pass).
bool Percorre(TPassagem& p) {
    const size_t base = p.caminho.size();
    TListagemPasta pasta;
    if (!pasta.Abre(p.caminho) || !p.visitadas.insert(pasta.Id()).second) return false;
    // Watched before it is listed: a change after the listing is always notified.
    if (p.vigilancia) p.vigilancia->Observa(p.caminho, p.grupo);
    // This folder's states only: those of its sub-folders are read as each is gone into, and
    // dropped when it is done.
    TEstadoPasta estado;
    const bool comEstado = p.CarregaEstado(estado);
    TListagemPasta::TEntrada e;
    // The agent is ending: the rest of the tree waits for its next start.
    while (!InterrupcaoPedida() && pasta.Proxima(e)) {
        if (e.nome.empty() || e.nome[0] == '.') continue;
        const std::string_view vnome(e.nome);

        // "/" joins whatever separator the configured folder uses, on every system: the
        // path in the lines, and the name the portal receives, depend on it.
        p.caminho.resize(base);
        p.caminho += '/';
        p.caminho += vnome;

        bool ehPasta = e.tipo == TListagemPasta::TTipoEntrada::Pasta;
        TInfoArquivo alvo;
        bool temAlvo = false;
        if (e.tipo == TListagemPasta::TTipoEntrada::Desconhecido) {
            // A link counts as what it points to; one that points nowhere is handled as
            // a file below, and fails there when its name makes it a candidate.
            temAlvo = pasta.InfoEntrada(e, alvo);
            ehPasta = temAlvo && alvo.tipo == TInfoArquivo::TTipo::Pasta;
        }
        if (ehPasta) {
            if (Percorre(p) && comEstado) estado.MarcaSubpastaPercorrida(vnome);
            continue;
        }

        if (p.Candidato(vnome))
            p.fila.Conclui(ExaminaArquivo(p, pasta, e, temAlvo ? &alvo : nullptr, comEstado ? &estado : nullptr));
    }
    p.caminho.resize(base);
    if (comEstado) p.ApagaEsquecidos(estado);
    return true;
}

}  // namespace

std::string MascaraDoTipo(uint8_t tipo) {
    return tipo < TIPOS_DOCUMENTO.size() ? TIPOS_DOCUMENTO[tipo].mascara : "";
}

bool CasaMascara(const std::string& nome, const std::string& filtro) {
    return filtro.empty() || TMascara(filtro).Casa(nome);
}

void ListFilesFolder(TProcessa& worker, const std::string& pasta, uint8_t tipo, const std::string& filtro) {
    TPassagem p(worker, tipo, filtro, pasta);
    p.vigilancia = Vigilancia();
    if (p.vigilancia) {
        p.grupo = p.vigilancia->Grupo(pasta, tipo);
        // Nothing notified since a walk that left nothing to retry: that walk's outcome
        // again, with its lines, without reading the folder.
        if (const TVigilancia::TDesfecho* d = p.vigilancia->Repete(p.grupo)) {
            worker.FPastaJaEnviados += d->jaEnviados;
            for (const std::string& caminho : d->invalidos) ReportaInvalido(worker, caminho);
            return;
        }
        p.vigilancia->Inicia(p.grupo);
        p.fila.guardaInvalidos = true;
    }
    const int32_t enviadosAntes = worker.FPastaEnviados, jaAntes = worker.FPastaJaEnviados,
                  falhasAntes = worker.FPastaFalhas;
    p.caminho.reserve(pasta.size() + 256);
    p.fila.simultaneos = static_cast<size_t>(std::max(1, worker.FUploadsSimultaneos));

    try {
        Percorre(p);
    } catch (...) {
        // What reached the portal so far is still recorded, as it is when files go one by one.
        p.fila.Esvazia();
        throw;
    }
    p.fila.Esvazia();
    p.GravaNovos();

    if (p.vigilancia) {
        // Repeatable when nothing is left to retry, and the walk was not cut short by the
        // agent's end. A store that did not answer a lookup leaves a failure: its file is
        // retried.
        const bool repetivel = worker.FPastaFalhas == falhasAntes && !InterrupcaoPedida();
        TVigilancia::TDesfecho d;
        d.jaEnviados = (worker.FPastaEnviados - enviadosAntes) + (worker.FPastaJaEnviados - jaAntes);
        d.invalidos = std::move(p.fila.invalidos);
        p.vigilancia->Conclui(p.grupo, repetivel, std::move(d));
    }
}

const char* RotaDoTipo(uint8_t tipo) {
    if (tipo >= RotasUpload.size()) throw EErro("tipo de documento desconhecido: " + std::to_string(tipo));
    return RotasUpload[tipo];
}

bool JaEnviado(TArmazemLocal& armazem, const std::string& hash, uint8_t tipo) {
    return armazem.JaEnviado(RotaDoTipo(tipo), hash);
}

void RegistraEnvio(TArmazemLocal& armazem, const std::string& hash, uint8_t tipo) {
    armazem.RegistraEnvio(RotaDoTipo(tipo), hash);
}
