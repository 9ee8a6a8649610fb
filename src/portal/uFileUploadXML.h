#pragma once
#include <array>
#include <cstdint>
#include <string>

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

TResultadoChave ConferirChave(const std::string& urlBase, const std::string& chave);
// Raises EErro when the file cannot be opened.
bool UploadXML(const std::string& url, const std::string& chave, const std::string& arquivo);
bool UploadJSON(const std::string& url, const std::string& json);

// The file name sent in the part header: the text after the last backslash or colon.
std::string NomeArquivoUpload(const std::string& caminho);
