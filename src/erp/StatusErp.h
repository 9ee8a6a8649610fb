#pragma once
#include <cstdint>
#include <string>
#include "erp/PadraoErp.h"

// The status sync: the situation of the NF-e and NFC-e documents the ERP holds in a
// watched situation, and once more the new situation of a document that leaves them.

inline constexpr const char* SQL_STATUS_NFCE =
    "select CHAVE, SITUACAO, DATA_EMISSAO, HORA_EMISSAO, ULTIMO_CSTAT, coalesce(ULTIMO_XMOTIVO, XERRO) as "
    "MOTIVO from NFCE_MASTER where SITUACAO in ('D', 'O', 'R')";
inline constexpr const char* SQL_STATUS_NFE =
    "select CHAVE, SITUACAO, DATA_EMISSAO, HORA_EMISSAO, cast(null as integer) as ULTIMO_CSTAT, "
    "cast(null as varchar(10)) as MOTIVO from NFE_MASTER where SITUACAO in ('4', 'O', 'R')";
inline constexpr const char* SQL_SITUACAO_NFCE = "select SITUACAO from NFCE_MASTER where CHAVE = :chave";
inline constexpr const char* SQL_SITUACAO_NFE = "select SITUACAO from NFE_MASTER where CHAVE = :chave";

// One run of the status sync (the scan stage ProcessaStatusERP calls it).
TDesfechoErp SincronizaStatusErp(TArmazemLocal& armazem, ISaidaErp& saida, TConexoesPortal* conexoes = nullptr);

// Whether the situation is one of those watched for the key's model (characters 21 and
// 22 of the key: "65" is NFC-e, anything else NF-e).
bool SituacaoMonitorada(const std::string& chave, const std::string& situacao);

// Appends the row object of one document (empty emissao and motivo and a cstat of 0
// leave their members out).
void AdicionaLinhaStatus(TLoteErp& lote, const std::string& chave, const std::string& situacao,
                         const std::string& emissao, int64_t cstat, const std::string& motivo);
