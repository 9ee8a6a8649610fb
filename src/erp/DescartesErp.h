#pragma once
#include "erp/PadraoErp.h"

// The discards sync: NF-e and NFC-e numbers the ERP holds in its discard situation, sent
// once and again whenever their total changes.

inline constexpr const char* SQL_DESCARTES_NFE =
    "select m.NUMERO, m.SERIE, m.DATA_EMISSAO, m.TOTAL, m.CHAVE, e.CNPJ from NFE_MASTER m left join EMPRESA e "
    "on e.CODIGO = m.FKEMPRESA where m.SITUACAO = '5'";
inline constexpr const char* SQL_DESCARTES_NFCE =
    "select m.NUMERO, m.SERIE, m.DATA_EMISSAO, m.TOTAL, m.CHAVE, e.CNPJ from NFCE_MASTER m left join EMPRESA e "
    "on e.CODIGO = m.FKEMPRESA where m.SITUACAO = 'I'";

// One run of the discards sync (the scan stage ProcessaDescartesERP calls it).
TDesfechoErp SincronizaDescartesErp(TArmazemLocal& armazem, ISaidaErp& saida, TConexoesPortal* conexoes = nullptr);

// The identity of a discard: CNPJ digits|model|series|number|yyyymm (empty month when the
// date is null). `emissao` is the date written "yyyy-mm-dd" or empty.
std::string IdentidadeDescarte(const std::string& cnpj, int modelo, const std::string& serie,
                               const std::string& numero, const std::string& emissao);
