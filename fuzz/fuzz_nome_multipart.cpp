// The upload's file name in the multipart part header, over real HTTP on loopback: a file
// with a fuzzed name is sent by UploadXML and the raw body is read back as PHP's form
// parser reads it. The part's header block holds exactly its two lines (no CR, LF or
// unescaped double quote escapes from the name), and the filename parameter decodes to
// the name rule's text (after the last backslash or colon, Windows-1252 when not UTF-8)
// with CR and LF as %0D and %0A.
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "Temporario.h"
#include <vector>
#include "platform/CodePage.h"
#include "platform/Sistema.h"
#include "portal/uFileUploadXML.h"
#include "support/PortalTeste.h"

namespace {

TPortalTeste* g_portal = nullptr;
std::string g_pasta;
const char CONTEUDO[] = "<a/>";

[[noreturn]] void Falha(const char* o_que, const std::string& detalhe) {
    std::fprintf(stderr, "%s: [%s]\n", o_que, detalhe.c_str());
    std::abort();
}

// PHP's rfc1867 word splitter: up to `fim` outside quotes; inside quotes only \" (of the
// same quote) is skipped as a pair.
std::string PalavraPhp(const std::string& linha, size_t& pos, char fim) {
    size_t p = pos;
    while (p < linha.size() && linha[p] != fim) {
        const char aspa = linha[p];
        if (aspa == '"' || aspa == '\'') {
            ++p;
            while (p < linha.size() && linha[p] != aspa) {
                if (linha[p] == '\\' && p + 1 < linha.size() && linha[p + 1] == aspa) p += 2;
                else ++p;
            }
            if (p < linha.size()) ++p;
        } else {
            ++p;
        }
    }
    std::string r = linha.substr(pos, p - pos);
    while (p < linha.size() && linha[p] == fim) ++p;
    pos = p;
    return r;
}

// PHP's getword_conf: a quoted value up to its closing quote, with \\ and \" (of that
// quote) read as the character; an unquoted one up to the first blank.
std::string ValorPhp(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i == s.size()) return "";
    char aspa = 0;
    size_t fim = s.size();
    if (s[i] == '"' || s[i] == '\'') {
        aspa = s[i++];
    } else {
        fim = i;
        while (fim < s.size() && !std::isspace(static_cast<unsigned char>(s[fim]))) ++fim;
    }
    std::string r;
    for (; i < fim && s[i] != aspa; ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || (aspa && s[i + 1] == aspa))) r += s[++i];
        else r += s[i];
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string nomeModelo = ModeloTemporario("fuzz-multipart");
    char* modelo = nomeModelo.data();
    if (!mkdtemp(modelo)) std::abort();
    g_pasta = modelo;
    // The log, should a call fail, goes to a folder of this run.
    DefinirCaminhoExecutavel(g_pasta + "/agente");
    g_portal = new TPortalTeste();
    std::atexit([] {
        g_portal->Parar();
        std::string cmd = "rm -rf '" + g_pasta + "'";
        if (std::system(cmd.c_str()) != 0) {}
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string nome(reinterpret_cast<const char*>(data), size);
    // Only what a directory can hold.
    if (nome.empty() || nome.size() > 255 || nome == "." || nome == ".." ||
        nome.find_first_of(std::string("/\0", 2)) != std::string::npos)
        return -1;
    const std::string caminho = g_pasta + "/" + nome;
    const int fd = open(caminho.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) Falha("criar", caminho);
    if (write(fd, CONTEUDO, sizeof CONTEUDO - 1) != static_cast<ssize_t>(sizeof CONTEUDO - 1)) std::abort();
    close(fd);

    g_portal->Limpar();
    const bool ok = UploadXML(g_portal->Url() + "api/docs/nfe/upload", "chave-fuzz", caminho);
    unlink(caminho.c_str());
    if (!ok) Falha("upload recusado", nome);
    const auto reqs = g_portal->Requisicoes();
    if (reqs.size() != 1) Falha("requisicoes", std::to_string(reqs.size()));
    const TRequisicaoTeste& r = reqs[0];
    if (!r.multipart || r.boundary.empty()) Falha("nao e multipart", r.Cabecalho("Content-Type"));

    // The part that carries the file: its header block ends at the first blank line.
    const std::string& corpo = r.corpo;
    const std::string delim = "--" + r.boundary + "\r\n";
    const std::string marca = std::string("Content-Disposition: form-data; name=\"") + CAMPO_FORM_ARQUIVO + "\"";
    size_t ini = corpo.find(delim + marca);
    if (ini == std::string::npos) Falha("parte file ausente", corpo);
    ini += delim.size();
    const size_t fimCab = corpo.find("\r\n\r\n", ini);
    if (fimCab == std::string::npos) Falha("cabecalho sem fim", corpo);
    const std::string bloco = corpo.substr(ini, fimCab - ini);
    const size_t quebra = bloco.find("\r\n");
    if (quebra == std::string::npos) Falha("sem Content-Type", bloco);
    const std::string disposicao = bloco.substr(0, quebra);
    if (bloco.substr(quebra) != "\r\nContent-Type: application/vnd.embarcadero.firedac+xml")
        Falha("linhas a mais no cabecalho da parte", bloco);
    if (disposicao.find_first_of("\r\n") != std::string::npos) Falha("CR/LF no cabecalho", disposicao);
    if (corpo.compare(fimCab + 4, sizeof CONTEUDO - 1, CONTEUDO) != 0) Falha("conteudo", corpo);

    // PHP: the value after "Content-Disposition:", split at ";" outside quotes, each
    // pair split at "=", the filename value read by getword_conf.
    const std::string valor = disposicao.substr(std::strlen("Content-Disposition: "));
    size_t pos = 0;
    std::vector<std::string> chaves;
    std::string lido;
    bool temNome = false;
    while (pos < valor.size()) {
        std::string par = PalavraPhp(valor, pos, ';');
        while (pos < valor.size() && std::isspace(static_cast<unsigned char>(valor[pos]))) ++pos;
        if (par.find('=') == std::string::npos) {
            chaves.push_back(par);
            continue;
        }
        size_t pp = 0;
        const std::string chave = PalavraPhp(par, pp, '=');
        chaves.push_back(chave);
        if (chave == "filename") {
            lido = ValorPhp(par.substr(pp));
            temNome = true;
        }
    }
    if (chaves != std::vector<std::string>{"form-data", "name", "filename"} || !temNome)
        Falha("parametros", disposicao);
    // The closing quote ends the line: nothing of the name spilled past it.
    if (disposicao.back() != '"') Falha("aspas", disposicao);

    std::string esperado;
    for (char c : TextoLocalParaUtf8(NomeArquivoUpload(caminho))) {
        if (c == '\r') esperado += "%0D";
        else if (c == '\n') esperado += "%0A";
        else esperado += c;
    }
    if (lido != esperado) Falha("nome lido pelo PHP difere", disposicao + " / esperado " + esperado);
    return 0;
}
