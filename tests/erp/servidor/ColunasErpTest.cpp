// ERPs whose columns are typed otherwise than their names suggest: a dialect-1 database
// (no TIME type, its DATE is a timestamp) with the hour and dates kept as text, and a UTF8
// one whose status code is a padded CHAR. Every row is sent; a value that cannot be read is
// left out of its row, said once per run, and the run still ends with its summary.
#include "SyncErpTeste.h"

#include "erp/EstadoErp.h"

using namespace std::chrono_literals;

namespace {

struct TCasoColunas {
    const char* nome;
    TFormaBancoFb forma;
    std::vector<std::string> esquema;  // NFCE_MASTER and NFE_MASTER as this ERP types them
    std::vector<std::string> linhas;   // inserts; the keys are ChaveTeste(65 or 55, n)
    std::vector<std::string> esperado; // the row objects sent, in order
    std::string ilegivel;              // the once-per-run line, or empty
};

std::string Chave(int modelo, int n) { return ChaveTeste(modelo, n); }

class ColunasErp : public SyncErpTeste {};

TEST_F(ColunasErp, TypesTheNamesDoNotSayDoNotStopTheSync) {
    const std::string a = Chave(65, 1), b = Chave(65, 2), c = Chave(55, 3), d = Chave(55, 4);
    const std::vector<TCasoColunas> casos = {
        {"dialeto 1, hora e datas em texto",
         {1, "WIN1252"},
         {"create table NFCE_MASTER (CODIGO integer not null primary key, CHAVE varchar(44), SITUACAO varchar(2), "
          "DATA_EMISSAO date, HORA_EMISSAO char(8), ULTIMO_CSTAT integer, ULTIMO_XMOTIVO varchar(255), "
          "XERRO blob sub_type text)",
          "create table NFE_MASTER (CODIGO integer not null primary key, CHAVE varchar(44), SITUACAO char(1), "
          "DATA_EMISSAO varchar(10), HORA_EMISSAO varchar(8))"},
         {"insert into NFCE_MASTER values (1, '" + a + "', 'D', '2024-03-15 00:00:00', '10:20:30', 100, "
          "'Autorizado', null)",
          "insert into NFCE_MASTER values (2, '" + b + "', 'D', '2024-03-16 00:00:00', '25:99:00', 100, null, null)",
          "insert into NFE_MASTER values (3, '" + c + "', '4', '15/03/2024', '9:05')",
          "insert into NFE_MASTER values (4, '" + d + "', 'O', 'ontem', '10:00:00')"},
         {R"({"chave":")" + a + R"(","situacao":"D","emissao":"2024-03-15 10:20:30","cstat":100,"xmotivo":"Autorizado"})",
          R"({"chave":")" + b + R"(","situacao":"D","emissao":"2024-03-16","cstat":100})",
          R"({"chave":")" + c + R"(","situacao":"4","emissao":"2024-03-15 09:05:00"})",
          R"({"chave":")" + d + R"(","situacao":"O"})"},
         "VALOR ILEGIVEL NO ERP: coluna HORA_EMISSAO = '25:99:00' tomada como ausente; a sincronizacao segue "
         "(outros valores ilegiveis desta rodada nao se repetem no log)."},
        {"UTF8, codigo de status em CHAR preenchido e data em texto",
         {3, "UTF8"},
         {"create table NFCE_MASTER (CODIGO integer not null primary key, CHAVE varchar(44), SITUACAO char(1), "
          "DATA_EMISSAO char(10), HORA_EMISSAO varchar(13), ULTIMO_CSTAT char(4), ULTIMO_XMOTIVO varchar(255), "
          "XERRO blob sub_type text)",
          "create table NFE_MASTER (CODIGO integer not null primary key, CHAVE varchar(44), SITUACAO char(1), "
          "DATA_EMISSAO date, HORA_EMISSAO time)"},
         {"insert into NFCE_MASTER values (1, '" + a + "', 'O', '2024-03-15', '10:20:30.25', '100', null, "
          "'Rejeição: ação')",
          "insert into NFCE_MASTER values (2, '" + b + "', 'R', '16.03.2024', null, '1O0', 'Denegado', null)",
          "insert into NFE_MASTER values (3, '" + c + "', 'R', date '2024-03-17', time '23:59:59')"},
         {R"({"chave":")" + a + R"(","situacao":"O","emissao":"2024-03-15 10:20:30","cstat":100,"xmotivo":"Rejeição: ação"})",
          R"({"chave":")" + b + R"(","situacao":"R","emissao":"2024-03-16","xmotivo":"Denegado"})",
          R"({"chave":")" + c + R"(","situacao":"R","emissao":"2024-03-17 23:59:59"})"},
         "VALOR ILEGIVEL NO ERP: coluna ULTIMO_CSTAT = '1O0' tomada como ausente; a sincronizacao segue "
         "(outros valores ilegiveis desta rodada nao se repetem no log)."},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        RedefinirEstadoErp();
        portal.Limpar();
        TBancoFbTeste erp("colunas", caso.forma);
        erp.Executa(caso.esquema);
        erp.Executa(caso.linhas);
        erp.Configura(amb);
        const size_t antesInfo = Mensagens("INFO", CL_STATUS).size(), antesErro = Mensagens("ERRO", CL_STATUS).size();

        proc.ProcessaStatusERP();

        std::vector<std::string> enviadas;
        for (const auto& l : Linhas(ROTA_STATUS)) enviadas.push_back(l.dump());
        std::vector<std::string> esperadas;
        for (const auto& e : caso.esperado) esperadas.push_back(JsonOrdenado::parse(e).dump());
        EXPECT_EQ(enviadas, esperadas);
        const std::string n = std::to_string(caso.esperado.size());
        const auto infos = Mensagens("INFO", CL_STATUS);
        EXPECT_EQ(std::vector<std::string>(infos.begin() + static_cast<long>(antesInfo), infos.end()),
                  (std::vector<std::string>{"LOTE STATUS ERP ENVIADO: " + n + " linha(s).",
                                            "STATUS DO ERP: " + n + " situacao(oes) enviada(s), " + n +
                                                " na varredura."}));
        const auto erros = Mensagens("ERRO", CL_STATUS);
        EXPECT_EQ(std::vector<std::string>(erros.begin() + static_cast<long>(antesErro), erros.end()),
                  std::vector<std::string>{caso.ilegivel});
    }
}

// Said once per run, however many values could not be read; and again in the next run.
TEST_F(ColunasErp, UnreadableValueSaidOncePerRound) {
    for (int i = 1; i <= 3; ++i)
        banco.Executa("insert into NFE_MASTER (CODIGO, CHAVE, SITUACAO, DATA_EMISSAO) values (" + std::to_string(i) +
                      ", '" + Chave(55, i) + "', '4', date '2024-03-15')");
    // HORA_EMISSAO is TIME here: the ERP's text goes in a column of its own, read instead.
    banco.Executa({"alter table NFE_MASTER drop HORA_EMISSAO", "alter table NFE_MASTER add HORA_EMISSAO varchar(10)",
                   "update NFE_MASTER set HORA_EMISSAO = '99:00'"});
    proc.ProcessaStatusERP();
    EXPECT_EQ(Linhas(ROTA_STATUS).size(), 3u);
    for (const auto& l : Linhas(ROTA_STATUS)) EXPECT_EQ(l["emissao"], "2024-03-15");
    EXPECT_EQ(Mensagens("ERRO", CL_STATUS).size(), 1u);

    banco.Executa("update NFE_MASTER set SITUACAO = 'O'");
    Avanca(5min);
    proc.ProcessaStatusERP();
    EXPECT_EQ(Linhas(ROTA_STATUS).size(), 6u);
    EXPECT_EQ(Mensagens("ERRO", CL_STATUS).size(), 2u);
    EXPECT_EQ(Mensagens("INFO", CL_STATUS).back(), "STATUS DO ERP: 3 situacao(oes) enviada(s), 3 na varredura.");
}

}  // namespace
