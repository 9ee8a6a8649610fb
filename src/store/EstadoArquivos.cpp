// The file-state cache's statements, and a folder's states as the walk holds them.
#include "store/EstadoArquivos.h"
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include "store/ArmazemLocal.h"
#include "store/Connection.h"
#include "store/TransacaoLocal.h"

uint64_t ChaveNome(std::string_view nome) {
    // FNV-1a, then a finaliser that spreads every bit of it over the low bits the table uses.
    uint64_t h = 14695981039346656037ull;
    for (const char c : nome) {
        h ^= static_cast<uint8_t>(c);
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

namespace {
// Read and written on the worker thread only, as every TEstadoPasta is.
size_t emMemoria = 0, maximoEmMemoria = 0;
}  // namespace

size_t TEstadoPasta::MaximoEmMemoria() { return maximoEmMemoria; }
void TEstadoPasta::ZeraMaximoEmMemoria() { maximoEmMemoria = emMemoria; }

void TEstadoPasta::Acrescenta(const TEntrada& e) {
    entradas_.push_back(e);
    if (++emMemoria > maximoEmMemoria) maximoEmMemoria = emMemoria;
}

void TEstadoPasta::Limpa() {
    emMemoria -= entradas_.size();
    entradas_.clear();
    entradas_.shrink_to_fit();
    slots_.clear();
    slots_.shrink_to_fit();
    vistos_ = 0;
    subpastas.clear();
    percorridas_.clear();
}

void TEstadoPasta::Indexa() {
    size_t n = 16;
    while (n < entradas_.size() * 2) n *= 2;
    slots_.assign(n, 0);
    const size_t mascara = n - 1;
    for (size_t i = 0; i < entradas_.size(); ++i) {
        size_t s = static_cast<size_t>(entradas_[i].chave) & mascara;
        while (slots_[s] != 0) s = (s + 1) & mascara;
        slots_[s] = static_cast<uint32_t>(i + 1);
    }
    // The store's order puts "a-b/" before "a/": sorted here by the names themselves.
    std::sort(subpastas.begin(), subpastas.end());
    FimDasSubpastas();
}

TEstadoPasta::TEntrada* TEstadoPasta::Procura(std::string_view nome) {
    if (entradas_.empty()) return nullptr;
    const uint64_t chave = ChaveNome(nome);
    const size_t mascara = slots_.size() - 1;
    for (size_t s = static_cast<size_t>(chave) & mascara; slots_[s] != 0; s = (s + 1) & mascara) {
        TEntrada& e = entradas_[slots_[s] - 1];
        if (e.chave == chave) return &e;
    }
    return nullptr;
}

void TEstadoPasta::MarcaVisto(TEntrada& e) {
    if (!e.visto) ++vistos_;
    e.visto = true;
}

bool TEstadoPasta::MarcaSubpastaPercorrida(std::string_view nome) {
    const auto it = std::lower_bound(subpastas.begin(), subpastas.end(), nome,
                                     [](const std::string& a, std::string_view b) { return std::string_view(a) < b; });
    if (it == subpastas.end() || *it != nome) return false;
    percorridas_[static_cast<size_t>(it - subpastas.begin())] = true;
    return true;
}

namespace {

void CriaTabela(TConnection& con) {
    con.Query.SQL =
        "create table if not exists estado_arquivos (caminho text primary key, tamanho integer not null, "
        "mtime integer not null, ctime integer not null, dispositivo integer not null, inode integer not null, "
        "registrado integer not null, valido integer not null, sha1 blob, envio integer) without rowid";
    con.Query.ExecSQL();
}

// `envio`, the rowid of the `arquivos` row that recorded the content as sent, came after the
// table: a store made before gets it, empty, at its first walk (an empty one is looked up in
// the index, as every row was). Another agent adding it at the same moment is no error.
void AcrescentaEnvio(TConnection& con) {
    con.Query.SQL = "select count(*) as n from pragma_table_info('estado_arquivos') where name = 'envio'";
    con.Query.Open();
    const bool tem = con.Query.FieldByName("n").AsInteger() != 0;
    con.Query.Close();
    if (tem) return;
    try {
        con.Query.SQL = "alter table estado_arquivos add column envio integer";
        con.Query.ExecSQL();
    } catch (const std::exception&) {
        con.Query.SQL = "select count(*) as n from pragma_table_info('estado_arquivos') where name = 'envio'";
        con.Query.Open();
        const bool agora = con.Query.FieldByName("n").AsInteger() != 0;
        con.Query.Close();
        if (!agora) throw;
    }
}

// Every text that begins with the prefix sorts from the prefix up to, not including, the
// prefix with its last byte raised by one; a folder's paths all end the prefix in "/", and
// "/" raised is "0".
std::string Teto(std::string prefixo) {
    prefixo.back() = static_cast<char>(static_cast<unsigned char>(prefixo.back()) + 1);
    return prefixo;
}

// Resets a statement whatever happens, so that no read stays open on the connection: a
// writer on another connection would otherwise wait for it, on a disk without a log.
struct TReinicia {
    IComando& c;
    ~TReinicia() { c.Reinicia(); }
};

}  // namespace

TConnection& TArmazemLocal::Leitura() {
    Prepara();
    if (!leitura_) {
        leitura_ = Abre();
        estadoPronto_ = false;
    }
    return *leitura_;
}

TConnection& TArmazemLocal::LeituraDeEstados() {
    TConnection& con = Leitura();
    if (!estadoPronto_) {
        CriaTabela(con);
        AcrescentaEnvio(con);
        estadoPronto_ = true;
    }
    return con;
}

void TArmazemLocal::EsqueceLeitura() {
    carregaEstado_.reset();
    consultaLinha_.reset();
    listaEstado_.reset();
    consultaEnvio_.reset();
    leitura_.reset();
}

void TArmazemLocal::CarregaEstadoPasta(const std::string& pasta, const std::string& rota, TEstadoPasta& destino) {
    destino.Limpa();
    try {
        TConnection& con = LeituraDeEstados();
        if (!carregaEstado_)
            // What was sent is asked of `arquivos` through the row that recorded it, by its
            // rowid: the rows of one folder's files were mostly recorded one after another, and
            // are read from the same few pages. The row must still hold the digest and the
            // route: a row since deleted, or its rowid taken again, is no answer.
            carregaEstado_ = con.Preparar(
                "select caminho, tamanho, mtime, ctime, dispositivo, inode, registrado, valido, sha1, "
                "(select case when hash is not hex(e.sha1) then 0 when path = ?3 then 2 else 1 end "
                "from arquivos where rowid = e.envio) "
                "from estado_arquivos e where caminho >= ?1 and caminho < ?2");
        if (!consultaLinha_)
            consultaLinha_ = con.Preparar("select rowid from arquivos where path = ?1 and hash = ?2");
        IComando& c = *carregaEstado_;
        TReinicia reinicia{c};
        const std::string prefixo = pasta + "/";
        c.LigaTexto(1, prefixo);
        c.LigaTexto(2, Teto(prefixo));
        c.LigaTexto(3, rota);
        while (c.Passo()) {
            const std::string_view caminho = c.ColunaBytes(0);
            const std::string_view resto = caminho.substr(std::min(prefixo.size(), caminho.size()));
            const size_t barra = resto.find('/');
            if (barra != std::string_view::npos) {
                // A sub-folder's: noted, and the rest of it skipped in one step.
                destino.subpastas.emplace_back(resto.substr(0, barra));
                const std::string depois = prefixo + destino.subpastas.back() + "0";
                c.Reinicia();
                c.LigaTexto(1, depois);
                continue;
            }
            const bool valido = c.ColunaInteiro(7) != 0;
            const std::string_view sha1 = c.ColunaBytes(8);
            // A valid row without a whole digest is not a row this code wrote: as if absent.
            if (valido && sha1.size() != THashSha1{}.size()) continue;
            TEstadoArquivo e;
            e.tamanho = c.ColunaInteiro(1);
            e.mtime = c.ColunaInteiro(2);
            e.ctime = c.ColunaInteiro(3);
            e.dispositivo = c.ColunaInteiro(4);
            e.inode = c.ColunaInteiro(5);
            e.registrado = c.ColunaInteiro(6);
            TEstadoPasta::TEntrada x;
            x.chave = ChaveNome(resto);
            x.tamanho = e.tamanho;
            x.mtime = e.mtime;
            x.ctime = e.ctime;
            x.dispositivo = e.dispositivo;
            x.inode = e.inode;
            x.depoisDaJanela = RegistradoDepoisDaJanela(e);
            x.valido = valido;
            const int64_t pelaLinha = c.ColunaNula(9) ? -1 : c.ColunaInteiro(9);
            if (valido && pelaLinha == 2) {
                x.enviado = true;
            } else if (valido) {
                // Without a row of its own for this route: the index. The row it finds becomes
                // the state's, unless the state already names one of the same content (under
                // another route, when two kinds share the folder).
                THashSha1 h;
                std::memcpy(h.data(), sha1.data(), h.size());
                IComando& q = *consultaLinha_;
                TReinicia reiniciaLinha{q};
                q.LigaTexto(1, rota);
                q.LigaTexto(2, HexSha1(h));
                if (q.Passo()) {
                    x.enviado = true;
                    if (pelaLinha != 1) x.envioNovo = q.ColunaInteiro(0);
                }
            }
            destino.Acrescenta(x);
        }
    } catch (...) {
        destino.Limpa();
        EsqueceLeitura();
        throw;
    }
    destino.Indexa();
}

void TArmazemLocal::GravaEstadoArquivos(const std::vector<std::pair<std::string, TEstadoArquivo>>& gravar,
                                        const std::vector<std::string>& apagar) {
    if (gravar.empty() && apagar.empty()) return;
    auto conexao = Abre();
    TConnection& con = *conexao;
    TTransacaoLocal t(con.Query);
    CriaTabela(con);
    if (!gravar.empty()) {
        std::unique_ptr<IComando> c = con.Preparar(
            "insert or replace into estado_arquivos (caminho, tamanho, mtime, ctime, dispositivo, inode, "
            "registrado, valido, sha1) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
        for (const auto& [caminho, e] : gravar) {
            c->LigaTexto(1, caminho);
            c->LigaInteiro(2, e.tamanho);
            c->LigaInteiro(3, e.mtime);
            c->LigaInteiro(4, e.ctime);
            c->LigaInteiro(5, e.dispositivo);
            c->LigaInteiro(6, e.inode);
            c->LigaInteiro(7, e.registrado);
            c->LigaInteiro(8, e.valido ? 1 : 0);
            if (e.valido)
                c->LigaBytes(9, e.hash.data(), e.hash.size());
            else
                c->LigaNulo(9);
            c->Passo();
            c->Reinicia();
        }
    }
    if (!apagar.empty()) {
        std::unique_ptr<IComando> c = con.Preparar("delete from estado_arquivos where caminho = ?1");
        for (const std::string& caminho : apagar) {
            c->LigaTexto(1, caminho);
            c->Passo();
            c->Reinicia();
        }
    }
    t.Confirma();
}

void TArmazemLocal::ApagaEstados(const std::string& pasta, bool soDaPasta,
                                 const std::function<bool(std::string_view caminho)>& apaga) {
    // A page at a time: the rows picked from a page are deleted before the next is read, so
    // that neither the paths nor an open read outlive a page.
    constexpr int PAGINA = 1000;
    const std::string prefixo = pasta + "/";
    std::string de = prefixo;
    bool inclusive = true;
    for (;;) {
        std::vector<std::string> apagar;
        int lidas = 0;
        {
            TConnection& con = LeituraDeEstados();
            if (!listaEstado_)
                listaEstado_ = con.Preparar(
                    "select caminho from estado_arquivos where caminho >= ?1 and caminho < ?2 and caminho <> ?3 "
                    "order by caminho limit ?4");
            IComando& c = *listaEstado_;
            TReinicia reinicia{c};
            try {
                c.LigaTexto(1, de);
                c.LigaTexto(2, Teto(prefixo));
                c.LigaTexto(3, inclusive ? std::string() : de);
                c.LigaInteiro(4, PAGINA);
                while (c.Passo()) {
                    ++lidas;
                    const std::string_view caminho = c.ColunaBytes(0);
                    de.assign(caminho);
                    inclusive = false;
                    const size_t barra = caminho.find('/', prefixo.size());
                    if (soDaPasta && barra != std::string_view::npos) {
                        // A sub-folder's rows are not this call's: past them at once.
                        de.resize(barra);
                        de += '0';
                        inclusive = true;
                        break;
                    }
                    if (apaga(caminho)) apagar.emplace_back(caminho);
                }
            } catch (...) {
                EsqueceLeitura();
                throw;
            }
        }
        if (!apagar.empty()) GravaEstadoArquivos({}, apagar);
        if (lidas == 0) return;
    }
}

bool TArmazemLocal::Enviado(const std::string& rota, const THashSha1& hash) {
    try {
        TConnection& con = Leitura();
        if (!consultaEnvio_) consultaEnvio_ = con.Preparar("select 1 from arquivos where path = ?1 and hash = ?2");
        IComando& c = *consultaEnvio_;
        TReinicia reinicia{c};
        c.LigaTexto(1, rota);
        c.LigaTexto(2, HexSha1(hash));
        return c.Passo();
    } catch (...) {
        EsqueceLeitura();
        throw;
    }
}

void TArmazemLocal::GravaEnvioEstados(const std::vector<std::pair<std::string, int64_t>>& envios) {
    if (envios.empty()) return;
    auto conexao = Abre();
    TConnection& con = *conexao;
    TTransacaoLocal t(con.Query);
    std::unique_ptr<IComando> c = con.Preparar("update estado_arquivos set envio = ?2 where caminho = ?1");
    for (const auto& [caminho, linha] : envios) {
        c->LigaTexto(1, caminho);
        c->LigaInteiro(2, linha);
        c->Passo();
        c->Reinicia();
    }
    t.Confirma();
}
