// The Firebird driver of TConnection, on the agent's own wire-protocol client (src/firebird):
// no Firebird client library is needed on the PC.
//
// The connection carries no character set (charset NONE): the server hands over the bytes
// as the database stores them, and every text is decoded here by the platform's code-page
// rule, so a WIN1252 "ç" (0xE7) and a UTF-8 one both arrive as U+00E7.
//
// Every statement runs in its own transaction, committed as soon as the statement is done
// (for a cursor: when the cursor is dropped, since the BLOBs of the rows it gave out are read
// through that transaction). The transactions are read-committed with record versions: a
// row another attachment is changing is read as last committed, without waiting for its
// lock, and nothing is held as a snapshot. On the ERP they are read-only too, which also
// keeps them from holding back the server's garbage collection.
//
// An ERP host that does not answer fails the sync in 15 seconds, and a server that stops
// answering in the middle of a read fails it in 60, instead of holding the scan cycle.
#include <atomic>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "firebird/Consulta.h"
#include "firebird/NumerosFb.h"
#include "firebird/Protocolo.h"
#include "platform/CodePage.h"
#include "platform/Erro.h"
#include "platform/Texto.h"
#include "settings/Configuracao.h"
#include "store/Connection.h"
#include "store/ParametrosNomeados.h"

namespace {

constexpr uint16_t PORTA_PADRAO = 3050;
std::atomic<long> escalaPrazos{1};

// Where the parameter list points: "Server" and "Port" when given; otherwise the database
// may name its server as Firebird's own clients write it, "host:path" or "host/port:path".
// A path with a drive letter ("C:\...") or none names a server on this machine.
TDestinoFb Destino(const std::vector<std::string>& params) {
    TDestinoFb d;
    d.usuario = ValorParametro(params, "User_Name");
    d.senha = ValorParametro(params, "Password");
    std::string servidor = ValorParametro(params, "Server");
    std::string porta = ValorParametro(params, "Port");
    d.banco = ValorParametro(params, "Database");
    if (servidor.empty()) {
        const size_t doisPontos = d.banco.find(':');
        if (doisPontos != std::string::npos && doisPontos > 1) {
            servidor = d.banco.substr(0, doisPontos);
            d.banco.erase(0, doisPontos + 1);
            const size_t barra = servidor.find('/');
            if (barra != std::string::npos) {
                if (porta.empty()) porta = servidor.substr(barra + 1);
                servidor.erase(barra);
            }
        }
    }
    d.host = servidor.empty() ? "localhost" : servidor;
    d.esperaConexaoMs = static_cast<int>(d.esperaConexaoMs / escalaPrazos);
    d.esperaRespostaMs = static_cast<int>(d.esperaRespostaMs / escalaPrazos);
    d.porta = PORTA_PADRAO;
    if (!Aparado(porta).empty()) {
        const std::string p = Aparado(porta);
        unsigned v = 0;
        auto r = std::from_chars(p.data(), p.data() + p.size(), v);
        if (r.ec != std::errc() || r.ptr != p.data() + p.size() || v == 0 || v > 65535)
            throw EErro("Porta do servidor Firebird inválida: \"" + porta + "\".");
        d.porta = static_cast<uint16_t>(v);
    }
    return d;
}

// The attachment, shared by the driver and any cursor still open on it, so that a cursor
// outliving its query object never touches a detached connection.
struct TAnexo {
    std::unique_ptr<TConexaoFb> conexao;
};

void PoeData(TValorCampo& v, int64_t dias) { DecodificaData(dias, v.ano, v.mes, v.dia); }
void PoeHora(TValorCampo& v, uint32_t t) { DecodificaHora(t, v.hora, v.minuto, v.segundo); }

// INT128 (with the column's scale) and DECFLOAT (with each value's own exponent) as exact
// decimals.
void PoeDecimal(TValorCampo& v, TDecimalFb d, int escala) {
    v.tipo = TValorCampo::Tipo::Decimal;
    v.negativo = d.negativo;
    v.digitos = std::move(d.digitos);
    v.escala = d.expoente + escala;
    switch (d.especial) {
    case TDecimalFb::Especial::Nenhum: v.especial = TValorCampo::Especial::Nenhum; break;
    case TDecimalFb::Especial::NaN: v.especial = TValorCampo::Especial::NaN; break;
    case TDecimalFb::Especial::SNaN: v.especial = TValorCampo::Especial::SNaN; break;
    case TDecimalFb::Especial::Infinito: v.especial = TValorCampo::Especial::Infinito; break;
    }
}

class TCursorFirebird : public ICursor {
public:
    TCursorFirebird(std::shared_ptr<TAnexo> anexo, std::shared_ptr<TConsultaFb> consulta)
        : anexo_(std::move(anexo)), consulta_(std::move(consulta)) {
        for (const TColunaFb& c : consulta_->Colunas()) nomes_.push_back(c.Nome());
    }

    ~TCursorFirebird() override {
        try {
            consulta_->Termina();
        } catch (...) {
            // The consultation rolls back when it goes.
        }
    }

    const std::vector<std::string>& Colunas() override { return nomes_; }

    bool Proxima(std::vector<TValorCampo>& linha) override {
        if (!consulta_->Proxima(bruta_)) return false;
        const auto& cols = consulta_->Colunas();
        linha.assign(cols.size(), TValorCampo{});
        for (size_t i = 0; i < cols.size(); ++i) Converte(cols[i], i, bruta_[i], linha[i]);
        return true;
    }

private:
    void Converte(const TColunaFb& c, size_t coluna, TValorFb& b, TValorCampo& v) {
        if (b.nulo) return;
        switch (c.tipo) {
        case fb::SQL_VARYING:
        case fb::SQL_TEXT:
            v.tipo = TValorCampo::Tipo::Texto;
            v.texto = TextoLocalParaUtf8(b.texto);
            break;
        case fb::SQL_SHORT:
        case fb::SQL_LONG:
        case fb::SQL_INT64:
            if (c.escala == 0) {
                v.tipo = TValorCampo::Tipo::Inteiro;
                v.inteiro = b.inteiro;
            } else {
                // A positive scale too: 5 with scale 2 is 500, which may not fit 64 bits.
                v.tipo = TValorCampo::Tipo::Decimal;
                v.inteiro = b.inteiro;
                v.escala = c.escala;
            }
            break;
        case fb::SQL_INT128:
            PoeDecimal(v, DecimalDeInt128(b.alto, b.baixo), c.escala);
            break;
        case fb::SQL_DEC16:
            PoeDecimal(v, DecimalDeDecFloat16(b.baixo), 0);
            break;
        case fb::SQL_DEC34:
            PoeDecimal(v, DecimalDeDecFloat34(b.alto, b.baixo), 0);
            break;
        case fb::SQL_FLOAT:
        case fb::SQL_DOUBLE:
        case fb::SQL_D_FLOAT:
            v.tipo = TValorCampo::Tipo::Real;
            v.real = b.real;
            break;
        case fb::SQL_TYPE_DATE:
            v.tipo = TValorCampo::Tipo::Data;
            PoeData(v, b.inteiro);
            break;
        case fb::SQL_TYPE_TIME:
        case fb::SQL_TIME_TZ:
        case fb::SQL_TIME_TZ_EX:  // the client reads the wall time of the value's own zone
            v.tipo = TValorCampo::Tipo::Hora;
            PoeHora(v, b.hora);
            break;
        case fb::SQL_TIMESTAMP:
        case fb::SQL_TIMESTAMP_TZ:
        case fb::SQL_TIMESTAMP_TZ_EX:
            v.tipo = TValorCampo::Tipo::DataHora;
            PoeData(v, b.inteiro);
            PoeHora(v, b.hora);
            break;
        case fb::SQL_BOOLEAN:
            v.tipo = TValorCampo::Tipo::Inteiro;
            v.inteiro = b.inteiro;
            break;
        case fb::SQL_BLOB: {
            v.tipo = TValorCampo::Tipo::Texto;
            // Read only when asked: a sync needs it only for the rows that changed. The
            // cursor's transaction stays open until the query closes, so the id stays valid.
            const bool texto = c.subTipo == 1;
            std::weak_ptr<TConsultaFb> aberta = consulta_;
            const int64_t id = b.inteiro;
            v.adiado = [aberta, coluna, id, texto]() -> std::string {
                auto consulta = aberta.lock();
                if (!consulta) throw EErro("BLOB lido depois de fechada a consulta.");
                std::string bytes = consulta->Blob(coluna, id);
                // Text BLOBs follow the code-page rule; other BLOBs are handed over as bytes.
                return texto ? TextoLocalParaUtf8(bytes) : bytes;
            };
            break;
        }
        case fb::SQL_NULL:
            break;
        default:
            throw EErro("Tipo de coluna do Firebird nao suportado: " + std::to_string(c.tipo) + ".");
        }
    }

    std::shared_ptr<TAnexo> anexo_;
    std::shared_ptr<TConsultaFb> consulta_;
    std::vector<std::string> nomes_;
    TLinhaFb bruta_;
};

class TDriverFirebird : public IDriver {
public:
    TDriverFirebird(const std::vector<std::string>& params, TAcessoFirebird acesso, bool segura)
        : anexo_(std::make_shared<TAnexo>()), acesso_(acesso) {
        TDestinoFb destino = Destino(params);
        destino.exigeSrpCifrada = segura;
        // The messages name the server and the database, never the credentials.
        anexo_->conexao = std::make_unique<TConexaoFb>(destino);
    }

    void Executar(const std::string& sql,
                  const std::vector<std::pair<std::string, std::string>>& params) override {
        const TSqlComValores p = ComValores(sql, params);
        TConsultaFb consulta(*anexo_->conexao, p.sql, p.valores, Escrita());
        consulta.Termina();
    }

    std::unique_ptr<ICursor> Abrir(const std::string& sql,
                                   const std::vector<std::pair<std::string, std::string>>& params) override {
        const TSqlComValores p = ComValores(sql, params);
        auto consulta = std::make_shared<TConsultaFb>(*anexo_->conexao, p.sql, p.valores, Escrita());
        // Nothing to read: the statement is done now, not when the cursor goes.
        if (consulta->Colunas().empty()) consulta->Termina();
        return std::make_unique<TCursorFirebird>(anexo_, std::move(consulta));
    }

private:
    bool Escrita() const { return acesso_ == TAcessoFirebird::LeituraEscrita; }

    // The statement with "?" markers and the parameter values in their order.
    struct TSqlComValores {
        std::string sql;
        std::vector<std::string> valores;
    };
    static TSqlComValores ComValores(const std::string& sql,
                                     const std::vector<std::pair<std::string, std::string>>& params) {
        TSqlPosicional traduzido = ParaParametrosPosicionais(sql);
        TSqlComValores r{std::move(traduzido.sql), {}};
        for (const auto& nome : traduzido.nomes) {
            const std::string* achado = nullptr;
            for (const auto& [n, v] : params)
                if (IguaisSemCaixa(n, nome)) achado = &v;
            if (!achado) throw EErro("Parametro sem valor: " + nome + ".");
            r.valores.push_back(*achado);
        }
        return r;
    }

    std::shared_ptr<TAnexo> anexo_;
    TAcessoFirebird acesso_;
};

}  // namespace

void DefinirEscalaPrazosErpParaTestes(long divisor) { escalaPrazos = divisor < 1 ? 1 : divisor; }
long EscalaPrazosErp() { return escalaPrazos; }
int EsperaConexaoErpMs() { return static_cast<int>(TDestinoFb{}.esperaConexaoMs / escalaPrazos); }

std::unique_ptr<IDriver> CriaDriverFirebird(const std::vector<std::string>& params, TAcessoFirebird acesso,
                                            bool segura) {
    return std::make_unique<TDriverFirebird>(params, acesso, segura);
}
