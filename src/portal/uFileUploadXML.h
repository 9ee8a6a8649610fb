#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include "platform/Sha.h"
#include "portal/ConexoesPortal.h"

// The batch routes; the file routes are the document kinds' (settings/TiposDocumento.h).
inline constexpr const char* ROTA_STATUS_ERP = "api/docs/status-erp/upload";
inline constexpr const char* ROTA_NFSE_ERP = "api/docs/nfse-erp/upload";
inline constexpr const char* ROTA_DESCARTES_ERP = "api/docs/descartes-erp/upload";

// The upload form's field names: the accountant key, then the file.
inline constexpr const char* CAMPO_FORM_CHAVE = "key";
inline constexpr const char* CAMPO_FORM_ARQUIVO = "file";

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
class TArquivoLeitura;
bool UploadJSON(const std::string& url, const std::string& json);
bool UploadJSON(TConexoesPortal& conexoes, const std::string& url, const std::string& json);

// UploadXML in two steps, for a caller that keeps several uploads under way: the
// constructor takes the file (opening it, and raising EErro, as UploadXML does; or one the
// caller opened and hands over, read again from its start) and starts the request. With
// `esperado`, only a file whose bytes still have that SHA-1 is sent whole: one that changed
// since it was checked has its request cut before the last bytes, and fails. Resultado
// waits for the answer if it has not come, logs as UploadXML does, and tells whether the
// portal accepted the file (call it once). Aceito tells the same without logging, for a
// caller that records an acceptance at once and reports it in its own time.
class TEnvioXML {
public:
    TEnvioXML(TConexoesPortal& conexoes, const std::string& url, const std::string& chave,
              const std::string& arquivo);
    TEnvioXML(TConexoesPortal& conexoes, const std::string& url, const std::string& chave,
              const std::string& arquivo, std::unique_ptr<TArquivoLeitura> f,
              std::optional<THashSha1> esperado);
    ~TEnvioXML();
    TEnvioXML(const TEnvioXML&) = delete;
    TEnvioXML& operator=(const TEnvioXML&) = delete;

    bool Terminado() const;
    bool Aceito();
    bool Resultado();

private:
    void Le();
    void Prepara(const std::string& url, const std::string& chave, const std::string& arquivo,
                 TArquivoLeitura& f, std::optional<THashSha1> esperado);
    struct Impl;
    TConexoesPortal& conexoes_;
    std::unique_ptr<Impl> impl_;
};

// The file name sent in the part header: the text after the last backslash or colon.
std::string NomeArquivoUpload(const std::string& caminho);
