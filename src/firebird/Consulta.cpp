#include "firebird/Consulta.h"

#include <algorithm>

#include "firebird/Protocolo.h"

using namespace fb;

namespace {

constexpr int32_t BUFFER_INFO = 32767;
// A fetch brings about this many bytes, whatever the row's size.
constexpr size_t BYTES_POR_LOTE = 1024 * 1024;
constexpr int32_t LINHAS_MINIMAS = 400;
constexpr int32_t LINHAS_MAXIMAS = 32000;
constexpr size_t ONDA_MAXIMA = 512;
// A batch that does not end the cursor brings every row asked for, or at least this many: a
// server cuts a batch short only once it has sent this many rows (Firebird's own rule), except
// for a SELECT ... FOR UPDATE, whose rows it sends one at a time.
constexpr int32_t LINHAS_MINIMAS_DE_UM_LOTE = 10;
// Reads of one BLOB in a row that bring it no byte and do not end it.
constexpr int LEITURAS_VAZIAS_MAXIMAS = 16;
// What one get_segment asks for. The server takes a buffer of this size for every read, and
// at 64 KB that costs it far more per read than the BLOBs of an ERP's rows are worth.
constexpr int32_t SEGMENTO = 16384;

}  // namespace

TConsultaFb::TConsultaFb(TConexaoFb& conexao, const std::string& sql, const std::vector<std::string>& parametros,
                         bool escrita, int dialeto)
    : c_(conexao) {
    try {
        Prepara(sql, parametros, escrita, dialeto);
    } catch (...) {
        Abandona();
        throw;
    }
}

void TConsultaFb::Prepara(const std::string& sql, const std::vector<std::string>& parametros, bool escrita,
                          int dialeto) {
    // The transaction and the statement handle in one round trip.
    const char tpb[] = {static_cast<char>(isc_tpb_version3), static_cast<char>(escrita ? isc_tpb_write : isc_tpb_read),
                        static_cast<char>(isc_tpb_read_committed), static_cast<char>(isc_tpb_rec_version),
                        static_cast<char>(isc_tpb_nowait)};
    c_.Saida().Int32(op_transaction).Int32(c_.Banco()).Bytes(std::string_view(tpb, sizeof tpb));
    auto rTra = c_.PedeResposta();
    const uint64_t inicio = c_.UltimoPedido();
    c_.Saida().Int32(op_allocate_statement).Int32(c_.Banco());
    auto rInst = c_.PedeResposta();
    // A lazy server holds the allocation's answer until the prepare's, which then names the
    // statement as "the last object made"; an older one answers each at once.
    const bool preguicosa = c_.Preguicosa();
    c_.Espera(preguicosa ? inicio : c_.UltimoPedido());
    TConexaoFb::Confere(*rTra, "iniciar a transação");
    transacao_ = rTra->objeto;
    if (!preguicosa) {
        TConexaoFb::Confere(*rInst, "preparar a instrução");
        instrucao_ = rInst->objeto;
    }

    std::string itens(1, static_cast<char>(isc_info_sql_stmt_type));
    itens += ItensDescricao(isc_info_sql_select, 1) + ItensDescricao(isc_info_sql_bind, 1);
    c_.Saida().Int32(op_prepare_statement).Int32(transacao_).Int32(preguicosa ? OBJETO_INVALIDO : instrucao_);
    c_.Saida().Int32(dialeto).Bytes(sql).Bytes(itens).Int32(BUFFER_INFO);
    auto rPrep = c_.PedeResposta();
    c_.EsperaTodas();
    TConexaoFb::Confere(*rInst, "preparar a instrução");
    instrucao_ = rInst->objeto;
    TConexaoFb::Confere(*rPrep, "preparar a instrução");
    int proximo = 0;
    int secao = LeDescricao(rPrep->dados, desc_, proximo);
    for (int voltas = 0; secao != 0; ++voltas) {
        if (voltas > 10000) throw EErro("Firebird: descrição da instrução sem fim");
        std::string mais = ItensDescricao(secao, proximo);
        if (secao == isc_info_sql_select) mais += ItensDescricao(isc_info_sql_bind, 1);
        c_.Saida().Int32(op_info_sql).Int32(instrucao_).Int32(0).Bytes(mais).Int32(BUFFER_INFO);
        auto r = c_.PedeResposta();
        c_.EsperaTodas();
        TConexaoFb::Confere(*r, "descrever a instrução");
        secao = LeDescricao(r->dados, desc_, proximo);
    }
    if (desc_.saida.size() > COLUNAS_CONSULTA_MAXIMAS)
        throw EErro("Firebird: a instrução descreve " + std::to_string(desc_.saida.size()) +
                    " colunas, mais do que as " + std::to_string(COLUNAS_CONSULTA_MAXIMAS) + " que o cliente lê");
    if (desc_.entrada.size() != parametros.size())
        throw EErro("Parametros: a instrucao espera " + std::to_string(desc_.entrada.size()) + " e recebeu " +
                    std::to_string(parametros.size()) + ".");

    const auto colsEntrada = ColunasParametros(parametros);
    const std::string blrEntrada = parametros.empty() ? std::string() : BlrMensagem(colsEntrada);
    if (!desc_.saida.empty()) blrSaida_ = BlrMensagem(desc_.saida);
    // Shared with the readers of fetches, which may run after this object is gone.
    colunas_ = std::make_shared<const std::vector<TColunaFb>>(std::move(desc_.saida));
    temCursor_ = desc_.tipoInstrucao == isc_info_sql_stmt_select ||
                 desc_.tipoInstrucao == isc_info_sql_stmt_select_for_upd;
    const bool umaLinha = !temCursor_ && !colunas_->empty();

    c_.Saida().Int32(umaLinha ? op_execute2 : op_execute).Int32(instrucao_).Int32(transacao_);
    c_.Saida().Bytes(blrEntrada).Int32(0).Int32(parametros.empty() ? 0 : 1);
    if (!parametros.empty()) EscreveParametros(c_.Saida(), parametros, c_.Versao());
    if (umaLinha) c_.Saida().Bytes(blrSaida_).Int32(0);
    // From protocol 16 on an execute carries the statement's timeout; 0 leaves the server's.
    if (c_.Versao() >= 16) c_.Saida().Int32(0);
    if (umaLinha) {
        // EXECUTE PROCEDURE and RETURNING: the row comes in the answer to the execute.
        auto linha = std::make_shared<std::string>();
        bool veio = false;
        c_.Pede([this, linha, &veio](TLeituraXdr& x, int32_t op) {
            if (op != op_sql_response) {
                const TRespostaFb r = c_.LeResposta(x, op);
                TConexaoFb::Confere(r, "executar a instrução");
                throw EErro("Firebird: resposta inesperada do servidor à execução");
            }
            if (x.Int32() > 0) {
                TLinhaFb decodificada;
                x.Grava(linha.get());
                LeLinha(x, *colunas_, c_.Versao(), decodificada);
                x.Grava(nullptr);
                veio = true;
            }
        });
        auto rExec = c_.PedeResposta();
        c_.EsperaTodas();
        TConexaoFb::Confere(*rExec, "executar a instrução");
        if (veio) lote_.push_back(std::move(*linha));
        return;
    }
    auto rExec = c_.PedeResposta();
    const uint64_t execucao = c_.UltimoPedido();
    if (temCursor_) {
        const size_t porLinha = std::max<size_t>(TamanhoLinha(*colunas_), 1);
        linhasPorLote_ = static_cast<int32_t>(std::clamp<size_t>(BYTES_POR_LOTE / porLinha, LINHAS_MINIMAS, LINHAS_MAXIMAS));
        fimCursor_ = false;
        PedeLote();  // goes out with the execute
    }
    c_.Espera(execucao);
    TConexaoFb::Confere(*rExec, "executar a instrução");
}

TConsultaFb::~TConsultaFb() { Abandona(); }

void TConsultaFb::Abandona() noexcept {
    if (transacao_ < 0) return;
    const int32_t tra = transacao_;
    transacao_ = -1;
    loteEmCurso_ = 0;
    try {
        c_.Saida().Int32(op_rollback).Int32(tra);
        c_.PedeSemEspera();
        c_.EsperaTodas();
    } catch (...) {
        // A broken connection takes the transaction with it.
    }
}

void TConsultaFb::PedeLote() {
    c_.Saida().Int32(op_fetch).Int32(instrucao_).Bytes(blrSaida_).Int32(0).Int32(linhasPorLote_);
    auto lote = std::make_shared<TLoteRecebido>();
    emCurso_ = lote;
    TConexaoFb* c = &c_;
    const int32_t pedidas = linhasPorLote_;
    const int32_t minimas = desc_.tipoInstrucao == isc_info_sql_stmt_select_for_upd
                                ? 1
                                : std::min(pedidas, LINHAS_MINIMAS_DE_UM_LOTE);
    loteEmCurso_ = c_.Pede([c, lote, cols = colunas_, versao = c_.Versao(), pedidas, minimas](TLeituraXdr& x,
                                                                                               int32_t op) {
        TLinhaFb linha;  // each row checked as it comes, then kept as its bytes
        for (;;) {
            if (op != op_fetch_response) {
                lote->erro = c->LeResposta(x, op);
                if (!lote->erro.status.Erro())
                    throw EErro("Firebird: resposta inesperada do servidor à leitura das linhas");
                return;
            }
            const int32_t estado = x.Int32();
            const int32_t mensagens = x.Int32();
            const auto recebidas = static_cast<int32_t>(lote->linhas.size());
            if (mensagens == 0) {
                lote->fim = estado == FETCH_FIM;
                // Batches that bring a row or none and never end would go on for ever.
                if (!lote->fim && recebidas < minimas)
                    throw EErro("resposta do servidor Firebird inválida: um lote de " + std::to_string(recebidas) +
                                " linha(s), de " + std::to_string(pedidas) + " pedidas, sem o fim da leitura");
                return;
            }
            if (recebidas >= pedidas)
                throw EErro("resposta do servidor Firebird inválida: mais linhas do que as " + std::to_string(pedidas) +
                            " pedidas");
            std::string bruta;
            x.Grava(&bruta);
            LeLinha(x, *cols, versao, linha);
            x.Grava(nullptr);
            lote->linhas.push_back(std::move(bruta));
            op = LeOpSemDummies(x);
        }
    });
}

void TConsultaFb::RecebeLote() {
    c_.Espera(loteEmCurso_);
    loteEmCurso_ = 0;
    auto recebido = std::move(emCurso_);
    TConexaoFb::Confere(recebido->erro, "ler as linhas");
    lote_ = std::move(recebido->linhas);
    if (recebido->fim) {
        fimCursor_ = true;
    } else {
        // The next batch travels while this one is used.
        PedeLote();
        c_.EnviaPendentes();
    }
}

void TConsultaFb::Decodifica(const std::string& bruta, TLinhaFb& linha) const {
    TFonteMemoria fonte(bruta.data(), bruta.size());
    TLeituraXdr x(fonte);
    LeLinha(x, *colunas_, c_.Versao(), linha);
}

size_t TConsultaFb::BytesRetidos() const {
    size_t t = 0;
    for (const std::string& b : lote_) t += b.capacity() + sizeof b;
    return t;
}

bool TConsultaFb::Proxima(TLinhaFb& linha) {
    while (lote_.empty()) {
        if (loteEmCurso_ == 0) return false;
        RecebeLote();
    }
    Decodifica(lote_.front(), linha);
    lote_.pop_front();
    return true;
}

void TConsultaFb::LeOnda(const std::vector<int64_t>& ids) {
    // Every request of a wave goes before any answer is read: the server answers in order. A
    // lazy server takes "the object the last request made" for a handle, so each BLOB's
    // open, first read and close go together, one BLOB open at a time, the whole wave in one
    // round trip. An older server needs the handles first.
    std::vector<std::string> textos(ids.size());
    size_t guardados = ids.size();  // the BLOBs of the wave kept
    std::vector<size_t> inteiros;  // what one read did not finish: read again on its own handle
    if (c_.Preguicosa()) {
        std::vector<std::shared_ptr<TRespostaFb>> aberturas, leituras;
        for (int64_t id : ids) {
            c_.Saida().Int32(op_open_blob).Int32(transacao_).Int64(id);
            aberturas.push_back(c_.PedeResposta());
            c_.Saida().Int32(op_get_segment).Int32(OBJETO_INVALIDO).Int32(SEGMENTO).Bytes("");
            leituras.push_back(c_.PedeResposta());
            c_.Saida().Int32(op_close_blob).Int32(OBJETO_INVALIDO);
            c_.PedeSemEspera();
        }
        // The server holds the last close's answer until a later one: nobody waits for it.
        c_.Espera(c_.UltimoPedido() - 1);
        for (size_t i = 0; i < ids.size(); ++i) {
            TConexaoFb::Confere(*aberturas[i], "abrir o BLOB");
            TConexaoFb::Confere(*leituras[i], "ler o BLOB");
            if (leituras[i]->objeto == SEGMENTO_FIM_BLOB) LeSegmentos(leituras[i]->dados, textos[i]);
            else inteiros.push_back(i);
        }
    } else {
        for (size_t i = 0; i < ids.size(); ++i) inteiros.push_back(i);
    }
    if (!inteiros.empty()) {
        std::vector<std::shared_ptr<TRespostaFb>> aberturas;
        for (size_t i : inteiros) {
            c_.Saida().Int32(op_open_blob).Int32(transacao_).Int64(ids[i]);
            aberturas.push_back(c_.PedeResposta());
        }
        c_.EsperaTodas();
        std::vector<int32_t> alcas(ids.size(), -1);
        for (size_t k = 0; k < inteiros.size(); ++k) {
            TConexaoFb::Confere(*aberturas[k], "abrir o BLOB");
            alcas[inteiros[k]] = aberturas[k]->objeto;
        }
        std::vector<size_t> faltam = inteiros;
        std::vector<int> vazias(ids.size(), 0);
        size_t naOnda = 0;
        for (const std::string& t : textos) naOnda += t.size();
        while (!faltam.empty()) {
            std::vector<std::shared_ptr<TRespostaFb>> leituras;
            for (size_t i : faltam) {
                c_.Saida().Int32(op_get_segment).Int32(alcas[i]).Int32(SEGMENTO).Bytes("");
                leituras.push_back(c_.PedeResposta());
            }
            c_.EsperaTodas();
            std::vector<size_t> ainda;
            for (size_t k = 0; k < faltam.size(); ++k) {
                const size_t i = faltam[k];
                TConexaoFb::Confere(*leituras[k], "ler o BLOB");
                const size_t antes = textos[i].size();
                LeSegmentos(leituras[k]->dados, textos[i]);
                naOnda += textos[i].size() - antes;
                if (textos[i].size() > BLOB_MAXIMO)
                    throw EErro("Firebird: BLOB maior do que " + std::to_string(BLOB_MAXIMO / (1024 * 1024)) + " MiB");
                if (leituras[k]->objeto == SEGMENTO_FIM_BLOB) continue;
                vazias[i] = textos[i].size() == antes ? vazias[i] + 1 : 0;
                if (vazias[i] >= LEITURAS_VAZIAS_MAXIMAS)
                    throw EErro("resposta do servidor Firebird inválida: " + std::to_string(LEITURAS_VAZIAS_MAXIMAS) +
                                " leituras seguidas de um BLOB sem dados e sem o seu fim");
                ainda.push_back(i);
            }
            faltam.swap(ainda);
            // Too much read ahead: only the BLOB asked for (the first) goes on.
            if (naOnda > ONDA_BYTES_MAXIMOS && guardados > 1) {
                for (size_t i = 1; i < ids.size(); ++i) std::string().swap(textos[i]);
                std::erase_if(faltam, [](size_t i) { return i != 0; });
                guardados = 1;
                naOnda = textos[0].size();
                // The next waves start small again.
                onda_ = 1;
                lidosAntes_ = false;
            }
        }
        // Nobody waits for these closes: they go out with the next request.
        for (size_t i : inteiros) {
            c_.Saida().Int32(op_close_blob).Int32(alcas[i]);
            c_.PedeSemEspera();
        }
    }
    for (size_t i = 0; i < guardados; ++i) blobs_[ids[i]] = std::move(textos[i]);
}

std::string TConsultaFb::Blob(size_t coluna, int64_t id) {
    if (transacao_ < 0) throw EErro("BLOB lido depois de fechada a consulta.");
    auto achado = blobs_.find(id);
    if (achado != blobs_.end()) {
        std::string t = std::move(achado->second);
        blobs_.erase(achado);
        return t;
    }
    // Read further ahead while what was read ahead is used; start again from one when some of
    // it was never asked for.
    if (!blobs_.empty()) {
        blobs_.clear();
        onda_ = 1;
    } else if (lidosAntes_) {
        onda_ = std::min(onda_ * 2, ONDA_MAXIMA);
    }
    lidosAntes_ = true;
    std::vector<int64_t> ids{id};
    for (const std::string& bruta : lote_) {
        if (ids.size() >= onda_) break;
        Decodifica(bruta, adiante_);
        const TLinhaFb& linha = adiante_;
        if (coluna < linha.size() && !linha[coluna].nulo && linha[coluna].inteiro != 0 &&
            std::find(ids.begin(), ids.end(), linha[coluna].inteiro) == ids.end())
            ids.push_back(linha[coluna].inteiro);
    }
    LeOnda(ids);
    std::string t = std::move(blobs_[id]);
    blobs_.erase(id);
    return t;
}

void TConsultaFb::Termina() {
    if (transacao_ < 0) return;
    // A fetch still under way is answered first; its rows are not needed.
    c_.Saida().Int32(op_free_statement).Int32(instrucao_).Int32(DSQL_drop);
    c_.PedeSemEspera();
    c_.Saida().Int32(op_commit).Int32(transacao_);
    auto r = c_.PedeResposta();
    loteEmCurso_ = 0;
    transacao_ = -1;
    c_.EsperaTodas();
    TConexaoFb::Confere(*r, "concluir a transação");
}
