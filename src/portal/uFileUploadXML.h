#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include "portal/ConexoesPortal.h"

// The upload routes, indexed by document kind 0..10.
extern const std::array<const char*, 11> RotasUpload;
inline constexpr const char* ROTA_STATUS_ERP = "api/docs/status-erp/upload";
inline constexpr const char* ROTA_NFSE_ERP = "api/docs/nfse-erp/upload";
inline constexpr const char* ROTA_DESCARTES_ERP = "api/docs/descartes-erp/upload";

// Timeouts, in milliseconds.
inline constexpr long CONFERIR_CONEXAO_MS = 15000;
inline constexpr long CONFERIR_RESPOSTA_MS = 30000;
inline constexpr long UPLOAD_CONEXAO_MS = 30000;
inline constexpr long UPLOAD_RESPOSTA_MS = 120000;
// Test-only: divides every timeout (1 = as above).
void DefinirEscalaTimeoutsParaTestes(long divisor);

struct TResultadoChave {
    int resultado = 2;  // 0 accepted, 1 refused, 2 not confirmed
    std::string mensagem;
};

// Each routine runs on the given connections (a worker's, shared by its requests), or,
// without them, on connections of its own that close when it returns.
TResultadoChave ConferirChave(const std::string& urlBase, const std::string& chave);
TResultadoChave ConferirChave(TConexoesPortal& conexoes, const std::string& urlBase, const std::string& chave);
// Raises EErro when the file cannot be opened.
bool UploadXML(const std::string& url, const std::string& chave, const std::string& arquivo);
bool UploadXML(TConexoesPortal& conexoes, const std::string& url, const std::string& chave,
               const std::string& arquivo);
bool UploadJSON(const std::string& url, const std::string& json);
bool UploadJSON(TConexoesPortal& conexoes, const std::string& url, const std::string& json);

// UploadXML in two steps, for a caller that keeps several uploads under way: the
// constructor opens the file (raising EErro as UploadXML does) and starts the request;
// Resultado waits for the answer if it has not come, reads it and logs as UploadXML does,
// and tells whether the portal accepted the file. Call it once.
class TEnvioXML {
public:
    TEnvioXML(TConexoesPortal& conexoes, const std::string& url, const std::string& chave,
              const std::string& arquivo);
    ~TEnvioXML();
    TEnvioXML(const TEnvioXML&) = delete;
    TEnvioXML& operator=(const TEnvioXML&) = delete;

    bool Terminado() const;
    bool Resultado();

private:
    struct Impl;
    TConexoesPortal& conexoes_;
    std::unique_ptr<Impl> impl_;
};

// The file name sent in the part header: the text after the last backslash or colon.
std::string NomeArquivoUpload(const std::string& caminho);
