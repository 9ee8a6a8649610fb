#include "settings/Perfil.h"
#include "platform/Texto.h"
#include <cerrno>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>
#include "platform/Arquivos.h"
#include "platform/CodePage.h"
#include "platform/Erro.h"
#include "platform/GravacaoAtomica.h"
#include "platform/Protecao.h"

namespace {
// Every key access, read or write, is one indivisible operation on the file.
std::mutex travaPerfil;

enum class Codificacao { Utf8, Utf8Bom, Ansi, Utf16Le };

struct TLinha {
    std::string texto;  // UTF-8, without its line ending
    std::string fim;    // "\r\n", "\n", "\r" or "" (last line)
};

struct TArquivoPerfil {
    Codificacao cod = Codificacao::Utf8;
    std::vector<TLinha> linhas;
};

bool EhBranco(char c) { return c == ' ' || c == '\t'; }

std::string_view SemBrancos(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && EhBranco(s[a])) ++a;
    while (b > a && EhBranco(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// The file's text as UTF-8, and how it was encoded.
std::string TextoDoArquivo(const std::string& bytes, Codificacao& cod) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        cod = Codificacao::Utf16Le;
        return Utf16LeParaUtf8(std::string_view(bytes).substr(2));
    }
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        cod = Codificacao::Utf8Bom;
        return TextoLocalParaUtf8(std::string_view(bytes).substr(3));
    }
    if (Utf8Valido(bytes)) {
        cod = Codificacao::Utf8;
        return bytes;
    }
    cod = Codificacao::Ansi;
    return AnsiParaUtf8(bytes);
}

TArquivoPerfil Decodifica(const std::string& bytes) {
    TArquivoPerfil a;
    std::string texto = TextoDoArquivo(bytes, a.cod);
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        a.cod = Codificacao::Utf16Le;
        texto = Utf16LeParaUtf8(std::string_view(bytes).substr(2));
    } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        a.cod = Codificacao::Utf8Bom;
        texto = TextoLocalParaUtf8(std::string_view(bytes).substr(3));
    } else if (Utf8Valido(bytes)) {
        a.cod = Codificacao::Utf8;
        texto = bytes;
    } else {
        a.cod = Codificacao::Ansi;
        texto = AnsiParaUtf8(bytes);
    }
    size_t i = 0;
    while (i < texto.size()) {
        size_t j = texto.find_first_of("\r\n", i);
        TLinha l;
        if (j == std::string::npos) {
            l.texto = texto.substr(i);
            i = texto.size();
        } else {
            l.texto = texto.substr(i, j - i);
            if (texto[j] == '\r' && j + 1 < texto.size() && texto[j + 1] == '\n') { l.fim = "\r\n"; i = j + 2; }
            else { l.fim = texto.substr(j, 1); i = j + 1; }
        }
        a.linhas.push_back(std::move(l));
    }
    return a;
}

// A section header: "[name]" after optional blanks.
bool EhSecao(std::string_view linha, std::string_view& nome) {
    std::string_view t = SemBrancos(linha);
    if (t.empty() || t[0] != '[') return false;
    size_t f = t.find(']');
    nome = SemBrancos(f == std::string_view::npos ? t.substr(1) : t.substr(1, f - 1));
    return true;
}

// A key line: "name=value"; comment lines never hold keys.
bool EhChave(std::string_view linha, std::string_view& nome, std::string_view& valor) {
    std::string_view t = SemBrancos(linha);
    if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    nome = SemBrancos(t.substr(0, eq));
    valor = t.substr(eq + 1);
    return !nome.empty();
}

// Index of the section header line, or -1.
long AchaSecao(const TArquivoPerfil& a, const std::string& secao) {
    std::string_view nome;
    for (size_t i = 0; i < a.linhas.size(); ++i)
        if (EhSecao(a.linhas[i].texto, nome) && IguaisSemCaixa(nome, secao)) return static_cast<long>(i);
    return -1;
}

std::string LimpaValor(std::string_view bruto) {
    std::string v(SemBrancos(bruto));
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    std::u32string c = Utf8ParaCodigos(v);
    if (c.size() > PERFIL_MAX_VALOR) c.resize(PERFIL_MAX_VALOR);
    return CodigosParaUtf8(c);
}

bool LerSemTrava(const std::string& arquivo, const std::string& secao, const std::string& chave,
                 std::string& valor) {
    std::string bytes;
    if (!LerArquivoInteiro(arquivo, bytes)) return false;
    Codificacao cod;
    const std::string texto = TextoDoArquivo(bytes, cod);
    // Walked in place, line by line: a reader copies only the value it returns, so a
    // settings file with one huge line costs one pass, not a copy per key read.
    std::string_view resto(texto), nome, bruto;
    bool naSecao = false;
    while (!resto.empty()) {
        size_t fim = resto.find_first_of("\r\n");
        std::string_view linha = resto.substr(0, fim);
        resto = fim == std::string_view::npos ? std::string_view() : resto.substr(fim + 1);
        if (EhSecao(linha, nome)) {
            if (naSecao) return false;
            naSecao = IguaisSemCaixa(nome, secao);
        } else if (naSecao && EhChave(linha, nome, bruto) && IguaisSemCaixa(nome, chave)) {
            valor = LimpaValor(bruto);
            return true;
        }
    }
    return false;
}

std::string Codifica(const TArquivoPerfil& a) {
    std::string texto;
    for (const auto& l : a.linhas) texto += l.texto + l.fim;
    switch (a.cod) {
        case Codificacao::Utf16Le: return "\xFF\xFE" + Utf8ParaUtf16Le(texto);
        case Codificacao::Utf8Bom: return "\xEF\xBB\xBF" + texto;
        case Codificacao::Ansi: {
            // A value the code page cannot hold would be lost: then the file becomes UTF-8.
            // So does a text whose code-page bytes happen to be valid UTF-8: the next read
            // would take them for UTF-8 and change every other non-ASCII value of the file.
            std::string cp;
            return Utf8ParaAnsi(texto, cp) && !Utf8Valido(cp) ? cp : texto;
        }
        case Codificacao::Utf8: break;
    }
    return texto;
}

[[noreturn]] void FalhaGravacao(const std::string& arquivo, const std::string& motivo) {
    throw EErro("Nao foi possivel gravar o arquivo " + arquivo + ": " + motivo);
}

// Writes the new contents beside the file and renames it over the original, so the file
// on disk is always either the old one or the new one.
void Substitui(const std::string& arquivo, const std::string& bytes) {
    // Through a link, the file it points to is replaced, not the link.
    const std::string alvo = CaminhoReal(arquivo);
    std::string erro;
    // A read-only file is refused as the system refuses writing it: the rename would
    // otherwise replace it.
    if (ExisteCaminho(alvo) && !PodeGravar(alvo, erro)) FalhaGravacao(arquivo, erro);
    erro = GravarAtomico(alvo, bytes);
    if (!erro.empty()) FalhaGravacao(arquivo, erro);
}
}  // namespace

std::optional<std::string> LerPerfilSeHouver(const std::string& arquivo, const std::string& secao,
                                             const std::string& chave) {
    std::lock_guard<std::mutex> g(travaPerfil);
    std::string v;
    if (!LerSemTrava(arquivo, secao, chave, v)) return std::nullopt;
    return v;
}

std::string LerPerfil(const std::string& arquivo, const std::string& secao, const std::string& chave,
                      const std::string& padrao) {
    return LerPerfilSeHouver(arquivo, secao, chave).value_or(padrao);
}

void GravarPerfil(const std::string& arquivo, const std::string& secao, const std::string& chave,
                  const std::string& valor) {
    // A line break in a value would write a second line, a key of its own.
    if (valor.find_first_of("\r\n") != std::string::npos)
        throw EErro("Valor com quebra de linha recusado para [" + secao + "] " + chave + " em " + arquivo);
    std::lock_guard<std::mutex> g(travaPerfil);
    std::string bytes;
    TArquivoPerfil a;
    if (LerArquivoInteiro(arquivo, bytes)) a = Decodifica(bytes);
    else a.cod = Codificacao::Utf8;
    const std::string nova = chave + "=" + valor;
    long s = AchaSecao(a, secao);
    if (s < 0) {
        if (!a.linhas.empty() && a.linhas.back().fim.empty()) {
            if (a.linhas.back().texto.empty()) a.linhas.pop_back();
            else a.linhas.back().fim = "\r\n";
        }
        a.linhas.push_back({"[" + secao + "]", "\r\n"});
        a.linhas.push_back({nova, "\r\n"});
    } else {
        size_t fimSecao = a.linhas.size();
        size_t ultimaChave = static_cast<size_t>(s);
        std::string_view nome, bruto, outra;
        bool trocou = false;
        for (size_t i = static_cast<size_t>(s) + 1; i < a.linhas.size(); ++i) {
            if (EhSecao(a.linhas[i].texto, outra)) { fimSecao = i; break; }
            if (EhChave(a.linhas[i].texto, nome, bruto)) {
                if (IguaisSemCaixa(nome, chave)) {
                    a.linhas[i].texto = nova;
                    trocou = true;
                    break;
                }
                ultimaChave = i;
            } else if (!SemBrancos(a.linhas[i].texto).empty()) {
                ultimaChave = i;
            }
        }
        (void)fimSecao;
        if (!trocou) {
            if (a.linhas[ultimaChave].fim.empty()) a.linhas[ultimaChave].fim = "\r\n";
            a.linhas.insert(a.linhas.begin() + static_cast<long>(ultimaChave) + 1, TLinha{nova, "\r\n"});
        }
    }
    Substitui(arquivo, Codifica(a));
}

bool TextoParaInteiro(const std::string& texto, long long& valor) {
    size_t i = 0;
    bool neg = false;
    if (i < texto.size() && (texto[i] == '+' || texto[i] == '-')) neg = texto[i++] == '-';
    int base = 10;
    if (i < texto.size() && texto[i] == '$') { base = 16; ++i; }
    else if (i + 1 < texto.size() && texto[i] == '0' && (texto[i + 1] == 'x' || texto[i + 1] == 'X')) { base = 16; i += 2; }
    if (i >= texto.size()) return false;
    long long v = 0;
    for (; i < texto.size(); ++i) {
        char c = texto[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * base + d;
        if (v > 0xFFFFFFFFLL) return false;
    }
    if (neg) v = -v;
    // A 32-bit integer; hexadecimal may spell its bits.
    if (base == 16 && v > INT_MAX && v <= 0xFFFFFFFFLL) v = static_cast<int32_t>(static_cast<uint32_t>(v));
    if (v > INT_MAX || v < INT_MIN) return false;
    valor = v;
    return true;
}

int LerPerfilInteiro(const std::string& arquivo, const std::string& secao, const std::string& chave,
                     int padrao) {
    std::string t = LerPerfil(arquivo, secao, chave, "");
    long long v;
    return TextoParaInteiro(t, v) ? static_cast<int>(v) : padrao;
}

bool LerPerfilBool(const std::string& arquivo, const std::string& secao, const std::string& chave,
                   bool padrao) {
    return LerPerfilInteiro(arquivo, secao, chave, padrao ? 1 : 0) != 0;
}

std::string LerPerfilCredencial(const std::string& arquivo, const std::string& secao,
                                const std::string& chave, const std::string& padrao, std::string* motivo) {
    std::optional<std::string> v = LerPerfilSeHouver(arquivo, secao, chave);
    std::string porque;
    std::string r = v ? DesprotegerTexto(*v, porque) : padrao;
    if (motivo) *motivo = porque;
    return r;
}
