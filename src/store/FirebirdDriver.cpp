// The Firebird driver of TConnection, on the client library's own C++ interface.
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
// The attachment has a connect timeout: an ERP host that does not answer fails the sync in
// seconds instead of holding the scan cycle for the minutes a TCP connect can take.
//
// The client library is loaded at run time, when the first ERP connection opens: the agent
// starts, checks and uploads files on a machine without any Firebird client, and only the
// ERP syncs need one.
#include <firebird/Interface.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Biblioteca.h"
#include "platform/ClienteFirebird.h"
#include "platform/CodePage.h"
#include "platform/Texto.h"
#include "platform/Erro.h"
#include "store/ClienteFirebird.h"
#include "store/Connection.h"
#include "store/ParametrosNomeados.h"

using namespace Firebird;

namespace {

// The master interface of the loaded client; set before any driver exists.
std::atomic<IMaster*> mestreAtual{nullptr};

IMaster* Mestre() { return mestreAtual.load(std::memory_order_acquire); }

// Loads the client from the first of this system's places that has a usable one, unless the
// client loaded before came from the same list. Throws, naming every place and what was
// wrong there, when none has.
void CarregaClienteFirebird() {
    using TFbGetMasterInterface = IMaster* (ISC_EXPORT*)();
    static std::mutex trava;
    static std::vector<TLocalBiblioteca> locaisDoCarregado;

    const std::vector<TLocalBiblioteca> locais = LocaisClienteFirebird();
    std::lock_guard<std::mutex> g(trava);
    if (Mestre() && locais == locaisDoCarregado) return;

    std::string procurados;
    for (const TLocalBiblioteca& local : locais) {
        std::string motivo = local.ausente;
        if (motivo.empty()) {
            TBiblioteca cliente = TBiblioteca::Carrega(local.caminho, motivo);
            if (cliente) {
                auto fbGetMaster = reinterpret_cast<TFbGetMasterInterface>(cliente.Simbolo("fb_get_master_interface"));
                IMaster* mestre = fbGetMaster ? fbGetMaster() : nullptr;
                if (mestre) {
                    // The client runs threads and exit handlers of its own: it stays loaded.
                    cliente.Fixa();
                    locaisDoCarregado = locais;
                    mestreAtual.store(mestre, std::memory_order_release);
                    return;
                }
                motivo = "sem fb_get_master_interface (cliente anterior ao Firebird 3)";
            }
        }
        procurados += (procurados.empty() ? "" : "; ") + local.caminho + " (" + local.origem + "): " + motivo;
    }
    throw EErro("Biblioteca cliente do Firebird não encontrada. Procurada em: " + procurados + ".");
}

IUtil* Util() { return Mestre()->getUtilInterface(); }

// One status object per call site; disposed on every path.
class TStatus {
public:
    TStatus() : st_(Mestre()->getStatus()) {}
    ~TStatus() { st_.dispose(); }
    TStatus(const TStatus&) = delete;
    TStatus& operator=(const TStatus&) = delete;
    ThrowStatusWrapper* operator&() { return &st_; }
private:
    ThrowStatusWrapper st_;
};

std::string TextoDoStatus(const IStatus* status) {
    char buf[2048];
    // formatStatus takes a non-const status in this header version.
    Util()->formatStatus(buf, sizeof buf, const_cast<IStatus*>(status));
    std::string t = TextoLocalParaUtf8(buf);
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    return t;
}

// Holds a reference-counted interface and releases it unless it was consumed
// (detach, commit, close and free release the object themselves when they succeed).
template <class T>
class TRef {
public:
    TRef() = default;
    explicit TRef(T* p) : p_(p) {}
    ~TRef() { Solta(); }
    TRef(const TRef&) = delete;
    TRef& operator=(const TRef&) = delete;
    TRef(TRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    TRef& operator=(TRef&& o) noexcept {
        if (this != &o) { Solta(); p_ = o.p_; o.p_ = nullptr; }
        return *this;
    }
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* Consome() { T* p = p_; p_ = nullptr; return p; }
    void Solta() {
        if (!p_) return;
        if constexpr (requires(T* t) { t->release(); }) p_->release();
        else p_->dispose();  // builders are disposable, not reference-counted
        p_ = nullptr;
    }
private:
    T* p_ = nullptr;
};

// The attachment, shared by the driver and any cursor still open on it, so that a cursor
// outliving its query object never touches a detached connection.
struct TAnexo {
    TRef<IAttachment> att;
    ~TAnexo() {
        if (!att) return;
        try {
            TStatus st;
            att->detach(&st);
            att.Consome();
        } catch (const FbException&) {
            // release() below drops the handle; the server ends the attachment itself
        }
    }
};

// Commits (releasing the transaction) or, if that fails, rolls back / releases.
void Termina(TRef<ITransaction>& tra) {
    if (!tra) return;
    TStatus st;
    tra->commit(&st);
    tra.Consome();
}

void Abandona(TRef<ITransaction>& tra) noexcept {
    if (!tra) return;
    try {
        TStatus st;
        tra->rollback(&st);
        tra.Consome();
    } catch (const FbException&) {
    }
}

// A value of the message buffer, which need not sit at an aligned address.
template <class T>
T Le(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Runs `f`, turning the client library's exception into ours with the server's text.
template <class F>
auto ComTextoDoServidor(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const FbException& e) {
        throw EErro(TextoDoStatus(e.getStatus()));
    }
}

// The input message: every parameter as SQL_VARYING text, in the order of the '?' marks;
// the server converts each to the type it needs.
struct TEntrada {
    TRef<IMessageMetadata> meta;
    std::vector<unsigned char> buffer;
    void* Dados() { return buffer.empty() ? nullptr : buffer.data(); }
};

TEntrada MontaEntrada(IStatement* stmt, const std::vector<std::string>& valores) {
    TEntrada e;
    TStatus st;
    TRef<IMessageMetadata> original(stmt->getInputMetadata(&st));
    unsigned n = original->getCount(&st);
    if (n != valores.size())
        throw EErro("Parametros: a instrucao espera " + std::to_string(n) + " e recebeu " +
                    std::to_string(valores.size()) + ".");
    if (n == 0) return e;
    TRef<IMetadataBuilder> b(original->getBuilder(&st));
    for (unsigned i = 0; i < n; ++i) {
        b->setType(&st, i, SQL_VARYING);
        b->setSubType(&st, i, 0);
        b->setScale(&st, i, 0);
        b->setCharSet(&st, i, 0);  // NONE: the bytes as given
        unsigned len = static_cast<unsigned>(valores[i].size());
        b->setLength(&st, i, len == 0 ? 1 : len);
    }
    e.meta = TRef<IMessageMetadata>(b->getMetadata(&st));
    e.buffer.assign(e.meta->getMessageLength(&st), 0);
    for (unsigned i = 0; i < n; ++i) {
        unsigned char* p = e.buffer.data() + e.meta->getOffset(&st, i);
        uint16_t len = static_cast<uint16_t>(valores[i].size());
        std::memcpy(p, &len, sizeof len);
        std::memcpy(p + 2, valores[i].data(), valores[i].size());
        int16_t naoNulo = 0;
        std::memcpy(e.buffer.data() + e.meta->getNullOffset(&st, i), &naoNulo, sizeof naoNulo);
    }
    return e;
}

// How one output column is read from the message buffer.
struct TColunaSaida {
    unsigned tipo = 0;
    int subTipo = 0;
    int escala = 0;
    unsigned comprimento = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

std::vector<TColunaSaida> DescreveSaida(IMessageMetadata* meta, std::vector<std::string>& nomes) {
    TStatus st;
    unsigned n = meta->getCount(&st);
    std::vector<TColunaSaida> cols(n);
    nomes.clear();
    for (unsigned i = 0; i < n; ++i) {
        TColunaSaida& c = cols[i];
        c.tipo = meta->getType(&st, i) & ~1u;
        c.subTipo = meta->getSubType(&st, i);
        c.escala = meta->getScale(&st, i);
        c.comprimento = meta->getLength(&st, i);
        c.offset = meta->getOffset(&st, i);
        c.nullOffset = meta->getNullOffset(&st, i);
        const char* alias = meta->getAlias(&st, i);
        nomes.emplace_back(alias && *alias ? alias : meta->getField(&st, i));
    }
    return cols;
}

std::string LeBlob(IAttachment* att, ITransaction* tra, ISC_QUAD id) {
    TStatus st;
    TRef<IBlob> blob(att->openBlob(&st, tra, &id, 0, nullptr));
    std::string bytes;
    char pedaco[16384];
    for (;;) {
        unsigned lidos = 0;
        int r = blob->getSegment(&st, sizeof pedaco, pedaco, &lidos);
        if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
            bytes.append(pedaco, lidos);
        else
            break;  // RESULT_NO_DATA
    }
    blob->close(&st);
    blob.Consome();
    return bytes;
}

void PoeData(TValorCampo& v, ISC_DATE d) {
    unsigned a, m, di;
    Util()->decodeDate(d, &a, &m, &di);
    v.ano = static_cast<int>(a); v.mes = static_cast<int>(m); v.dia = static_cast<int>(di);
}

void PoeHora(TValorCampo& v, ISC_TIME t) {
    unsigned h, mi, s, fr;
    Util()->decodeTime(t, &h, &mi, &s, &fr);
    v.hora = static_cast<int>(h); v.minuto = static_cast<int>(mi); v.segundo = static_cast<int>(s);
}

void DecodificaLinha(const std::vector<TColunaSaida>& cols, const unsigned char* buf,
                     IAttachment* att, ITransaction* tra, const std::shared_ptr<int>& vivo,
                     std::vector<TValorCampo>& linha) {
    linha.assign(cols.size(), TValorCampo{});
    for (size_t i = 0; i < cols.size(); ++i) {
        const TColunaSaida& c = cols[i];
        TValorCampo& v = linha[i];
        if (Le<int16_t>(buf + c.nullOffset) != 0 || c.tipo == SQL_NULL) continue;  // Nulo
        const unsigned char* p = buf + c.offset;
        switch (c.tipo) {
        case SQL_VARYING:
            v.tipo = TValorCampo::Tipo::Texto;
            v.texto = TextoLocalParaUtf8(
                std::string_view(reinterpret_cast<const char*>(p + 2), Le<uint16_t>(p)));
            break;
        case SQL_TEXT:
            v.tipo = TValorCampo::Tipo::Texto;
            v.texto = TextoLocalParaUtf8(
                std::string_view(reinterpret_cast<const char*>(p), c.comprimento));
            break;
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t x = c.tipo == SQL_SHORT ? Le<int16_t>(p) : c.tipo == SQL_LONG ? Le<int32_t>(p) : Le<int64_t>(p);
            if (c.escala < 0) {
                v.tipo = TValorCampo::Tipo::Decimal;
                v.inteiro = x;
                v.escala = c.escala;
            } else {
                for (int k = 0; k < c.escala; ++k) x *= 10;
                v.tipo = TValorCampo::Tipo::Inteiro;
                v.inteiro = x;
            }
            break;
        }
        case SQL_FLOAT:
            v.tipo = TValorCampo::Tipo::Real;
            v.real = Le<float>(p);
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            v.tipo = TValorCampo::Tipo::Real;
            v.real = Le<double>(p);
            break;
        case SQL_TYPE_DATE:
            v.tipo = TValorCampo::Tipo::Data;
            PoeData(v, Le<ISC_DATE>(p));
            break;
        case SQL_TYPE_TIME:
            v.tipo = TValorCampo::Tipo::Hora;
            PoeHora(v, Le<ISC_TIME>(p));
            break;
        case SQL_TIMESTAMP: {
            const auto ts = Le<ISC_TIMESTAMP>(p);
            v.tipo = TValorCampo::Tipo::DataHora;
            PoeData(v, ts.timestamp_date);
            PoeHora(v, ts.timestamp_time);
            break;
        }
        case SQL_BLOB: {
            const auto id = Le<ISC_QUAD>(p);
            v.tipo = TValorCampo::Tipo::Texto;
            // Read only when asked: each BLOB costs round trips to the server, and a sync
            // needs it only for the rows that changed. The cursor's transaction stays open
            // until the query closes, so the id stays valid that long.
            const bool texto = c.subTipo == 1;
            std::weak_ptr<int> aberto = vivo;
            v.adiado = [aberto, att, tra, id, texto]() -> std::string {
                if (aberto.expired()) throw EErro("BLOB lido depois de fechada a consulta.");
                std::string bytes = ComTextoDoServidor([&] { return LeBlob(att, tra, id); });
                // Text BLOBs follow the code-page rule; other BLOBs are handed over as bytes.
                return texto ? TextoLocalParaUtf8(bytes) : bytes;
            };
            break;
        }
        case SQL_BOOLEAN:
            v.tipo = TValorCampo::Tipo::Inteiro;
            v.inteiro = *p ? 1 : 0;
            break;
        default:
            throw EErro("Tipo de coluna do Firebird nao suportado: " + std::to_string(c.tipo) + ".");
        }
    }
}

// Rows of one open statement, fetched one at a time. Its transaction is committed when the
// cursor is dropped: until then the BLOBs of the rows it gave out, the last one included,
// can still be read.
class TCursorFirebird : public ICursor {
public:
    TCursorFirebird(std::shared_ptr<TAnexo> anexo, TRef<ITransaction> tra, TRef<IStatement> stmt,
                    TRef<IResultSet> rs, TRef<IMessageMetadata> meta)
        : anexo_(std::move(anexo)), tra_(std::move(tra)), stmt_(std::move(stmt)),
          rs_(std::move(rs)), meta_(std::move(meta)) {
        TStatus st;
        cols_ = DescreveSaida(meta_.get(), nomes_);
        buffer_.assign(meta_->getMessageLength(&st), 0);
    }

    // A statement without a cursor (EXECUTE PROCEDURE, ... RETURNING) gives one row at most.
    TCursorFirebird(std::shared_ptr<TAnexo> anexo, TRef<ITransaction> tra, TRef<IMessageMetadata> meta,
                    std::vector<unsigned char> linhaUnica, std::vector<TColunaSaida> cols,
                    std::vector<std::string> nomes)
        : anexo_(std::move(anexo)), tra_(std::move(tra)), meta_(std::move(meta)),
          cols_(std::move(cols)), nomes_(std::move(nomes)), buffer_(std::move(linhaUnica)),
          linhaUnicaPendente_(true) {}

    ~TCursorFirebird() override {
        vivo_.reset();
        try {
            Fecha();
        } catch (...) {
            rs_.Solta();
            Abandona(tra_);
        }
    }

    const std::vector<std::string>& Colunas() override { return nomes_; }

    bool Proxima(std::vector<TValorCampo>& linha) override {
        return ComTextoDoServidor([&] {
            if (linhaUnicaPendente_) {
                linhaUnicaPendente_ = false;
            } else {
                if (!rs_) return false;
                TStatus st;
                if (rs_->fetchNext(&st, buffer_.data()) != IStatus::RESULT_OK) {
                    // The transaction ends with the cursor: the last row's BLOBs may still be read.
                    rs_->close(&st);
                    rs_.Consome();
                    return false;
                }
            }
            DecodificaLinha(cols_, buffer_.data(), anexo_->att.get(), tra_.get(), vivo_, linha);
            return true;
        });
    }

private:
    void Fecha() {
        if (rs_) {
            TStatus st;
            rs_->close(&st);
            rs_.Consome();
        }
        stmt_.Solta();
        Termina(tra_);
    }

    std::shared_ptr<TAnexo> anexo_;
    TRef<ITransaction> tra_;
    TRef<IStatement> stmt_;
    TRef<IResultSet> rs_;
    TRef<IMessageMetadata> meta_;
    std::vector<TColunaSaida> cols_;
    std::vector<std::string> nomes_;
    std::vector<unsigned char> buffer_;
    bool linhaUnicaPendente_ = false;
    // Expires when the cursor goes: a deferred BLOB read after that fails cleanly.
    std::shared_ptr<int> vivo_ = std::make_shared<int>(0);
};


// Seconds an attachment may take to reach the server.
constexpr int ESPERA_CONEXAO_S = 15;

class TDriverFirebird : public IDriver {
public:
    TDriverFirebird(const std::vector<std::string>& params, TAcessoFirebird acesso)
        : anexo_(std::make_shared<TAnexo>()), acesso_(acesso) {
        CarregaClienteFirebird();
        const std::string servidor = ValorParametro(params, "Server");
        const std::string porta = ValorParametro(params, "Port");
        const std::string banco = ValorParametro(params, "Database");
        std::string destino = servidor.empty() ? banco
                             : porta.empty() ? servidor + ":" + banco
                             : servidor + "/" + porta + ":" + banco;
        // The status text names the server and the database, never the credentials.
        ComTextoDoServidor([&] {
            TStatus st;
            TRef<IXpbBuilder> dpb(Util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
            dpb->insertString(&st, isc_dpb_user_name, ValorParametro(params, "User_Name").c_str());
            dpb->insertString(&st, isc_dpb_password, ValorParametro(params, "Password").c_str());
            dpb->insertInt(&st, isc_dpb_connect_timeout, ESPERA_CONEXAO_S);
            TRef<IProvider> prov(Mestre()->getDispatcher());
            anexo_->att = TRef<IAttachment>(prov->attachDatabase(
                &st, destino.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
        });
    }

    void Executar(const std::string& sql,
                  const std::vector<std::pair<std::string, std::string>>& params) override {
        NumaTransacao([&](TRef<ITransaction>& tra) {
            TStatus st;
            TEntrada entrada;
            TRef<IStatement> stmt = Prepara(tra.get(), sql, params, entrada);
            stmt->execute(&st, tra.get(), entrada.meta.get(), entrada.Dados(), nullptr, nullptr);
            stmt->free(&st);
            stmt.Consome();
            Termina(tra);
        });
    }

    std::unique_ptr<ICursor> Abrir(const std::string& sql,
                                   const std::vector<std::pair<std::string, std::string>>& params) override {
        return NumaTransacao([&](TRef<ITransaction>& tra) -> std::unique_ptr<ICursor> {
            TStatus st;
            TEntrada entrada;
            TRef<IStatement> stmt = Prepara(tra.get(), sql, params, entrada);
            TRef<IMessageMetadata> meta(stmt->getOutputMetadata(&st));
            if (stmt->getFlags(&st) & IStatement::FLAG_HAS_CURSOR) {
                TRef<IResultSet> rs(stmt->openCursor(&st, tra.get(), entrada.meta.get(), entrada.Dados(),
                                                     meta.get(), 0));
                return std::make_unique<TCursorFirebird>(anexo_, std::move(tra), std::move(stmt),
                                                         std::move(rs), std::move(meta));
            }
            std::vector<std::string> nomes;
            auto cols = DescreveSaida(meta.get(), nomes);
            std::vector<unsigned char> linha(meta->getMessageLength(&st), 0);
            stmt->execute(&st, tra.get(), entrada.meta.get(), entrada.Dados(), meta.get(), linha.data());
            stmt.Solta();
            // Nothing to read: the statement is done now, not when the cursor goes.
            if (cols.empty()) Termina(tra);
            return std::make_unique<TCursorFirebird>(anexo_, std::move(tra), std::move(meta), std::move(linha),
                                                     std::move(cols), std::move(nomes));
        });
    }

private:
    // Runs `f` with a fresh transaction, rolled back if `f` fails before ending or handing
    // it on.
    template <class F>
    auto NumaTransacao(F&& f) -> decltype(f(std::declval<TRef<ITransaction>&>())) {
        return ComTextoDoServidor([&] {
            TRef<ITransaction> tra;
            try {
                tra = Inicia();
                return f(tra);
            } catch (...) {
                Abandona(tra);
                throw;
            }
        });
    }

    // A transaction as the header describes: read-committed, record versions, no wait;
    // read-only unless this driver may write.
    TRef<ITransaction> Inicia() {
        TStatus st;
        TRef<IXpbBuilder> tpb(Util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0));
        tpb->insertTag(&st, isc_tpb_read_committed);
        tpb->insertTag(&st, isc_tpb_rec_version);
        tpb->insertTag(&st, isc_tpb_nowait);
        tpb->insertTag(&st, acesso_ == TAcessoFirebird::SomenteLeitura ? isc_tpb_read : isc_tpb_write);
        return TRef<ITransaction>(
            anexo_->att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st)));
    }

    // Prepares the statement and fills `entrada` with its parameter values.
    TRef<IStatement> Prepara(ITransaction* tra, const std::string& sql,
                             const std::vector<std::pair<std::string, std::string>>& params, TEntrada& entrada) {
        TSqlPosicional traduzido = ParaParametrosPosicionais(sql);
        std::vector<std::string> valores;
        valores.reserve(traduzido.nomes.size());
        for (const auto& nome : traduzido.nomes) {
            const std::string* achado = nullptr;
            for (const auto& [n, v] : params)
                if (IguaisSemCaixa(n, nome)) achado = &v;
            if (!achado) throw EErro("Parametro sem valor: " + nome + ".");
            valores.push_back(*achado);
        }
        TStatus st;
        TRef<IStatement> stmt(anexo_->att->prepare(&st, tra, 0, traduzido.sql.c_str(), SQL_DIALECT_V6,
                                                   IStatement::PREPARE_PREFETCH_METADATA));
        entrada = MontaEntrada(stmt.get(), valores);
        return stmt;
    }

    std::shared_ptr<TAnexo> anexo_;
    TAcessoFirebird acesso_;
};

}  // namespace

IMaster* MestreFirebird() {
    CarregaClienteFirebird();
    return Mestre();
}

std::unique_ptr<IDriver> CriaDriverFirebird(const std::vector<std::string>& params, TAcessoFirebird acesso) {
    return std::make_unique<TDriverFirebird>(params, acesso);
}
