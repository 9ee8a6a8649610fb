// The file-state cache's statements.
#include "store/EstadoArquivos.h"
#include <cstring>
#include <memory>
#include "store/ArmazemLocal.h"
#include "store/Connection.h"
#include "store/TransacaoLocal.h"

namespace {

void CriaTabela(TConnection& con) {
    con.Query.SQL =
        "create table if not exists estado_arquivos (caminho text primary key, tamanho integer not null, "
        "mtime integer not null, ctime integer not null, dispositivo integer not null, inode integer not null, "
        "registrado integer not null, valido integer not null, sha1 blob) without rowid";
    con.Query.ExecSQL();
}

}  // namespace

TMapaEstado TArmazemLocal::CarregaEstadoArquivos(const std::string& prefixo) {
    auto conexao = Abre();
    TConnection& con = *conexao;
    CriaTabela(con);
    TMapaEstado mapa;
    if (prefixo.empty()) return mapa;
    // Every text that begins with the prefix sorts between the prefix and the prefix with
    // its last byte raised by one (the folder's paths all end the prefix in "/").
    std::string teto = prefixo;
    teto.back() = static_cast<char>(static_cast<unsigned char>(teto.back()) + 1);

    std::unique_ptr<IComando> c = con.Preparar(
        "select caminho, tamanho, mtime, ctime, dispositivo, inode, registrado, valido, sha1 "
        "from estado_arquivos where caminho >= ?1 and caminho < ?2");
    c->LigaTexto(1, prefixo);
    c->LigaTexto(2, teto);
    while (c->Passo()) {
        TEstadoArquivo e;
        e.tamanho = c->ColunaInteiro(1);
        e.mtime = c->ColunaInteiro(2);
        e.ctime = c->ColunaInteiro(3);
        e.dispositivo = c->ColunaInteiro(4);
        e.inode = c->ColunaInteiro(5);
        e.registrado = c->ColunaInteiro(6);
        e.valido = c->ColunaInteiro(7) != 0;
        if (e.valido) {
            const std::string_view h = c->ColunaBytes(8);
            if (h.size() != e.hash.size()) continue;  // not a row this code wrote: ignore it
            std::memcpy(e.hash.data(), h.data(), h.size());
        }
        mapa.emplace(std::string(c->ColunaBytes(0)), TEntradaEstado{e, false});
    }
    return mapa;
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
