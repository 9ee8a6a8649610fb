// The store's disk failing under a cycle: each write, flush, truncation and removal the store
// asks for during a cycle that uploads and records, failed one at a time. Whatever fails, the
// store holds nothing the portal did not accept, stays whole, and the next cycle (on a disk
// that works again) sends what is missing and records it; the one after sends nothing.
#include <gtest/gtest.h>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>
#include "platform/Relogio.h"
#include "portal/uFileUploadXML.h"
#include "scan/Processa.h"
#include "store/Connection.h"
#include "support/Ambiente.h"
#include "support/Falhas.h"
#include "support/PortalTeste.h"
#include "support/VfsFalhas.h"
#include "Envios.h"

namespace {

const std::vector<std::string> NOTAS{"nota-1", "nota-2", "nota-3"};

std::vector<std::string> Coluna(const std::string& sql) {
    TConnection c = TConnection::Local();
    c.Query.SQL = sql;
    c.Query.Open();
    std::vector<std::string> r;
    for (; !c.Query.Eof(); c.Query.Next()) r.push_back(c.Query.FieldByName("v").AsString());
    return r;
}

// One application folder, portal and folder of documents; cycles run in this process.
struct TCenario {
    TAmbienteTeste amb;
    TPortalTeste portal;
    std::set<std::string> aceitos;  // hashes of every content the portal received

    TCenario() {
        DefinirRelogio([] { return std::chrono::system_clock::from_time_t(1700000000); });
        amb.UsaBancoLocalSQLite();
        amb.Config("WEBSERVICE", "Url", portal.Url());
        amb.Config("WEBSERVICE", "Key", "chave-do-contador");
        amb.Config("DATA", "nfenfce_upload_xml_1", amb.Caminho("nfe"));
        for (const auto& id : NOTAS) GravarArquivo(amb.Caminho("nfe/" + id + ".xml"), DocumentoTeste(id));
    }

    // One cycle; gives how many uploads reached the portal in it.
    size_t Ciclo() {
        portal.Limpar();
        {
            TJanelaGravadora janela;
            TProcessa ciclo(janela);
            ciclo.Execute();
        }
        for (const auto& q : portal.Requisicoes())
            if (const TParteTeste* f = q.Parte(CAMPO_FORM_ARQUIVO)) aceitos.insert(Sha1Texto(f->conteudo));
        return EnviosPorDocumento(portal).size();
    }

    std::vector<std::string> Gravados() { return Coluna("select hash as v from arquivos order by hash"); }
    std::string Integridade() {
        auto r = Coluna("select integrity_check as v from pragma_integrity_check()");
        return r.size() == 1 ? r[0] : "?";
    }
};

}  // namespace

TEST(FalhasDoBanco, EachFailedDiskOperationRecordsNothingUnacceptedAndTheNextCycleRepairs) {
    TVfsFalhas vfs;
    for (TOperacaoVfs op : {TOperacaoVfs::Escrita, TOperacaoVfs::Sincronia, TOperacaoVfs::Truncamento,
                            TOperacaoVfs::Remocao}) {
        // How many of these operations a cycle that sends the three files asks for.
        int pontos = 0;
        {
            TCenario c;
            vfs.Arma(op, 0);
            ASSERT_EQ(c.Ciclo(), NOTAS.size());
            pontos = vfs.Contagem(op);
        }
        std::cout << NomeOperacaoVfs(op) << ": " << pontos << " ponto(s) de falha num ciclo\n";
        SCOPED_TRACE(NomeOperacaoVfs(op));
        for (int n = 1; n <= pontos; ++n) {
            SCOPED_TRACE("falha na operacao " + std::to_string(n) + " de " + std::to_string(pontos));
            TCenario c;
            vfs.Arma(op, n);
            c.Ciclo();
            EXPECT_TRUE(vfs.Falhou());
            vfs.Desarma();

            // Only what the portal took is recorded, and the store is whole.
            EXPECT_EQ(c.Integridade(), "ok");
            std::vector<std::string> gravados;
            try {
                gravados = c.Gravados();
            } catch (const std::exception&) {
                // the fault came before the table was made: nothing recorded
            }
            for (const auto& h : gravados) EXPECT_TRUE(c.aceitos.count(h)) << h << " recorded, never accepted";

            // The disk works again: what was not recorded goes, everything is recorded once.
            const size_t reenviados = c.Ciclo();
            EXPECT_LE(reenviados, NOTAS.size());
            EXPECT_EQ(c.Gravados().size(), NOTAS.size());
            EXPECT_EQ(c.aceitos.size(), NOTAS.size());
            EXPECT_EQ(c.Ciclo(), 0u) << "nothing left to send";
            EXPECT_EQ(c.Integridade(), "ok");
        }
    }
}
