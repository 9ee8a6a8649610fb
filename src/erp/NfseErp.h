#pragma once
#include "erp/PadraoErp.h"

// The NFS-e sync: service invoices in situation "2" or "3", again whenever the
// situation changes between the two.

inline constexpr const char* SQL_NFSE =
    "select m.NUMERO_NFSE, m.SERIE_RPS, m.CODIGO_VERIFICACAO, m.PROTOCOLO, m.SITUACAO, m.DATA_EMISSAO, "
    "m.VALOR_SERVICOS, m.CHAVE_NACIONAL, e.CNPJ from NFSE_MASTER m left join EMPRESA e on e.CODIGO = "
    "m.FKEMPRESA where m.CODIGO_VERIFICACAO is not null";

// One run of the NFS-e sync (the scan stage ProcessaNfseERP calls it).
TDesfechoErp SincronizaNfseErp(TArmazemLocal& armazem, ISaidaErp& saida, TConexoesPortal* conexoes = nullptr);

