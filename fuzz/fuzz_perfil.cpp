// The profile-file reader and writer on a file with fuzzed contents: reading never fails,
// and a write of a value without line breaks is read back as that value with its blanks
// and one pair of quotes stripped and cut at 2,047 characters, while every other key of
// the file keeps the value it had.
#include <fuzzer/FuzzedDataProvider.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include "Temporario.h"
#include <utility>
#include <vector>
#include "platform/CodePage.h"
#include "platform/Erro.h"
#include "settings/Perfil.h"

namespace {

std::string g_arquivo;

void Grava(const std::string& bytes) {
    const int fd = open(g_arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (size_t feito = 0; feito < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + feito, bytes.size() - feito);
        if (n <= 0) std::abort();
        feito += static_cast<size_t>(n);
    }
    close(fd);
}

// Section and key names as the agent uses them: a few letters and digits, so that the
// fuzzer meets the names of the file (in any letter case) often.
std::string Nome(FuzzedDataProvider& fdp) {
    static const char LETRAS[] = "abAB_1 ";
    std::string n;
    const size_t tam = fdp.ConsumeIntegralInRange<size_t>(1, 4);
    for (size_t i = 0; i < tam; ++i) n += LETRAS[fdp.ConsumeIntegralInRange<size_t>(0, sizeof LETRAS - 2)];
    while (!n.empty() && n.back() == ' ') n.pop_back();
    while (!n.empty() && n.front() == ' ') n.erase(0, 1);
    return n.empty() ? "k" : n;
}

std::string Aparado(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// What a read gives for a value written as v: blanks and one pair of quotes stripped,
// at most 2,047 characters.
std::string Esperado(const std::string& v) {
    std::string t = Aparado(v);
    if (t.size() >= 2 && (t[0] == '"' || t[0] == '\'') && t.back() == t[0]) t = t.substr(1, t.size() - 2);
    std::u32string c = Utf8ParaCodigos(t);
    if (c.size() > PERFIL_MAX_VALOR) c.resize(PERFIL_MAX_VALOR);
    return CodigosParaUtf8(c);
}

bool IguaisSemCaixa(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Candidate (section, key) pairs: the names that appear in the text, each key under the
// section header above it, plus the fuzzer's own names. Only used to choose what to
// read; the values compared come from the reader itself.
std::vector<std::pair<std::string, std::string>> Candidatos(const std::string& bytes) {
    std::string texto;
    if (bytes.size() >= 2 && bytes.compare(0, 2, "\xFF\xFE") == 0) texto = Utf16LeParaUtf8(bytes.substr(2));
    else texto = TextoLocalParaUtf8(bytes);
    std::vector<std::pair<std::string, std::string>> r;
    std::string secao;
    size_t i = 0;
    while (i < texto.size() && r.size() < 64) {
        size_t j = texto.find_first_of("\r\n", i);
        if (j == std::string::npos) j = texto.size();
        const std::string linha = Aparado(texto.substr(i, j - i));
        i = j + 1;
        if (!linha.empty() && linha[0] == '[') {
            const size_t f = linha.find(']');
            secao = Aparado(linha.substr(1, f == std::string::npos ? std::string::npos : f - 1));
        } else {
            const size_t eq = linha.find('=');
            if (eq != std::string::npos) r.emplace_back(secao, Aparado(linha.substr(0, eq)));
        }
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string nomeModelo = ModeloTemporario("fuzz-perfil");
    char* modelo = nomeModelo.data();
    if (!mkdtemp(modelo)) std::abort();
    g_arquivo = std::string(modelo) + "/Config.ini";
    static std::string pasta = modelo;
    std::atexit([] {
        unlink(g_arquivo.c_str());
        rmdir(pasta.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const std::string secao = Nome(fdp);
    const std::string chave = Nome(fdp);
    // Values reach the writer as UTF-8 (the window's texts, or what a read returned).
    const std::string valor = TextoLocalParaUtf8(fdp.ConsumeRandomLengthString(3000));
    std::vector<std::pair<std::string, std::string>> sondas;
    for (int i = fdp.ConsumeIntegralInRange<int>(0, 3); i > 0; --i) {
        std::string s = Nome(fdp);
        sondas.emplace_back(s, Nome(fdp));
    }
    const std::string conteudo = fdp.ConsumeRemainingBytesAsString();
    Grava(conteudo);

    for (const auto& c : Candidatos(conteudo)) sondas.push_back(c);
    sondas.emplace_back(secao, chave);
    std::vector<std::string> antes;
    for (const auto& [s, k] : sondas) {
        antes.push_back(LerPerfil(g_arquivo, s, k, "\x01"));
        LerPerfilInteiro(g_arquivo, s, k, 7);
    }

    if (valor.find_first_of("\r\n") != std::string::npos) {
        try {
            GravarPerfil(g_arquivo, secao, chave, valor);
            std::abort();  // a line break would write a line of its own
        } catch (const EErro&) {
        }
        return 0;
    }
    try {
        GravarPerfil(g_arquivo, secao, chave, valor);
    } catch (const EErro&) {
        std::abort();
    }
    if (LerPerfil(g_arquivo, secao, chave, "\x01") != Esperado(valor)) std::abort();
    for (size_t i = 0; i < sondas.size(); ++i) {
        const auto& [s, k] = sondas[i];
        if (IguaisSemCaixa(s, secao) && IguaisSemCaixa(k, chave)) continue;
        if (LerPerfil(g_arquivo, s, k, "\x01") != antes[i]) std::abort();
    }
    return 0;
}
