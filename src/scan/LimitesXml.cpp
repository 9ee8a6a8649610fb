#include "scan/LimitesXml.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr size_t MAX_DECLARACAO = 1024;

bool Branco(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A byte that goes on an attribute's name (for a well-formed tag): none of the tag's marks.
bool ParteDeNome(unsigned char c) {
    return !Branco(c) && c != '/' && c != '>' && c != '"' && c != '\'' && c != '=';
}

std::string Maiusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

bool ComecaCom(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }

// Digits only, and their value within [de, ate].
bool NumeroEntre(std::string_view s, int de, int ate) {
    if (s.empty() || s.size() > 2) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return v >= de && v <= ate;
}

// The encodings whose markup is plain ASCII bytes, as the parser reads them: UTF-8 and the
// 8-bit ISO and Windows pages. Multi-byte Asian encodings, UTF-7 and the ISO-2022 family
// are not among them (bytes of their characters read as "<" or "]"), nor are EBCDIC pages;
// no fiscal document uses any of them.
bool Aceita8Bits(const std::string& n) {
    if (n == "UTF-8" || n == "UTF8" || n == "US-ASCII" || n == "ASCII" || n == "LATIN1" || n == "ISO-LATIN-1" ||
        n == "MS-ANSI")
        return true;
    for (std::string_view p : {"ISO-8859-", "ISO_8859-", "ISO8859-"})
        if (ComecaCom(n, p)) return NumeroEntre(std::string_view(n).substr(p.size()), 1, 16);
    for (std::string_view p : {"WINDOWS-125", "CP125"})
        if (ComecaCom(n, p)) return NumeroEntre(std::string_view(n).substr(p.size()), 0, 8);
    return false;
}

// UTF-16 as detected. A declared byte order other than the detected one would make the
// parser switch to it, and read the rest as other characters.
bool Aceita16Bits(const std::string& n, bool bigEndian) {
    if (n == "UTF-16" || n == "UTF16") return true;
    if (n == "UTF-16LE" || n == "UTF16LE") return !bigEndian;
    if (n == "UTF-16BE" || n == "UTF16BE") return bigEndian;
    return false;
}

// The name as the log may show it: the characters an encoding's name is made of, short.
std::string NomeParaLog(const std::string& n) {
    if (n.empty() || n.size() > 40) return {};
    for (char c : n)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':'))
            return {};
    return n;
}

}  // namespace

void TLimitesXml::Passou(std::string motivo) {
    if (resultado_ != TResultado::Segue) return;
    resultado_ = TResultado::Limite;
    motivo_ = std::move(motivo);
}

void TLimitesXml::FimDaDeclaracao() {
    naDeclaracao_ = false;
    // "xml" and a blank: otherwise a processing instruction of another name.
    const std::string_view d(declaracao_);
    if (d.size() < 4 || d.substr(0, 3) != "xml" || d[3] != ' ') return;
    std::string nome;
    for (size_t i = d.find(" encoding"); i != std::string_view::npos; i = d.find(" encoding", i + 1)) {
        size_t j = i + 9;
        if (j < d.size() && d[j] == ' ') ++j;
        if (j >= d.size() || d[j] != '=') continue;
        ++j;
        if (j < d.size() && d[j] == ' ') ++j;
        if (j >= d.size() || (d[j] != '"' && d[j] != '\'')) continue;
        const size_t fim = d.find(d[j], j + 1);
        if (fim == std::string_view::npos) continue;
        nome = Maiusculas(d.substr(j + 1, fim - j - 1));
        break;
    }
    if (nome.empty()) return;
    if (largura_ == 2 ? Aceita16Bits(nome, bigEndian_) : Aceita8Bits(nome)) return;
    const std::string n = NomeParaLog(nome);
    Passou(n.empty() ? "CODIFICACAO NAO ACEITA" : "CODIFICACAO NAO ACEITA (" + n + ")");
}

void TLimitesXml::Unidade(uint32_t c) {
    if (nUnidades_ < 3) ++nUnidades_;
    switch (estado_) {
        case TEstado::Texto:
            if (c == '<') estado_ = TEstado::Menor;
            return;
        case TEstado::Menor:
            if (c == '/') {
                estado_ = TEstado::Fecho;
                if (profundidade_ > 0) {
                    emEscopo_ -= declaradosPor_[profundidade_];
                    --profundidade_;
                }
                return;
            }
            if (c == '?') {
                estado_ = TEstado::Instrucao;
                passo_ = 0;
                naDeclaracao_ = nUnidades_ == 2;
                return;
            }
            if (c == '!') {
                estado_ = TEstado::Exclamacao;
                return;
            }
            // A start tag: its element is open from here on.
            if (++profundidade_ > XML_PROFUNDIDADE_MAXIMA) {
                Passou("PROFUNDIDADE ACIMA DE " + std::to_string(XML_PROFUNDIDADE_MAXIMA) + " NIVEIS");
                return;
            }
            declaradosPor_[profundidade_] = 0;
            atributos_ = 0;
            namespaces_ = 0;
            tamNome_ = 0;
            nomeFechado_ = false;
            estado_ = TEstado::Marca;
            Unidade(c);
            return;
        case TEstado::Exclamacao:
            if (c == '-') {
                estado_ = TEstado::Exclamacao2;
            } else if (c == '[') {
                estado_ = TEstado::AbreCdata;
                passo_ = 0;
            } else {
                resultado_ = TResultado::Recusa;  // a document type, or not XML
            }
            return;
        case TEstado::Exclamacao2:
            if (c == '-') {
                estado_ = TEstado::Comentario;
                passo_ = 0;
            } else {
                resultado_ = TResultado::Recusa;
            }
            return;
        case TEstado::AbreCdata:
            if (c != static_cast<unsigned char>("CDATA["[passo_])) {
                resultado_ = TResultado::Recusa;
            } else if (++passo_ == 6) {
                estado_ = TEstado::Cdata;
                passo_ = 0;
            }
            return;
        case TEstado::Comentario:
        case TEstado::Cdata: {
            const uint32_t marca = estado_ == TEstado::Comentario ? '-' : ']';
            if (c == '>' && passo_ >= 2)
                estado_ = TEstado::Texto;
            else if (c == marca)
                passo_ = std::min(passo_ + 1, 2);
            else
                passo_ = 0;
            return;
        }
        case TEstado::Instrucao:
            if (c == '>' && passo_ == 1) {
                estado_ = TEstado::Texto;
                if (naDeclaracao_) {
                    if (!declaracao_.empty() && declaracao_.back() == '?') declaracao_.pop_back();
                    FimDaDeclaracao();
                }
                return;
            }
            passo_ = c == '?' ? 1 : 0;
            if (naDeclaracao_) {
                // Blanks as one space: a declaration may be padded with any number of them.
                const char ch = Branco(c) ? ' ' : c < 0x80 ? static_cast<char>(c) : '\x7f';
                if (ch == ' ' && !declaracao_.empty() && declaracao_.back() == ' ') return;
                if (declaracao_.size() >= MAX_DECLARACAO) {
                    Passou("DECLARACAO XML ACIMA DE " + std::to_string(MAX_DECLARACAO) + " CARACTERES");
                    return;
                }
                declaracao_ += ch;
            }
            return;
        case TEstado::Fecho:
            if (c == '>') estado_ = TEstado::Texto;
            return;
        case TEstado::Barra:
            if (c == '>') {
                // An empty element: closed as soon as opened.
                emEscopo_ -= declaradosPor_[profundidade_];
                --profundidade_;
                estado_ = TEstado::Texto;
                return;
            }
            estado_ = TEstado::Marca;
            [[fallthrough]];
        case TEstado::Marca:
            if (Branco(c)) {
                nomeFechado_ = true;
            } else if (c == '/') {
                estado_ = TEstado::Barra;
            } else if (c == '>') {
                estado_ = TEstado::Texto;
            } else if (c == '"' || c == '\'') {
                // An attribute's value opens: the attribute counts, and the namespace it
                // declares when its name is xmlns or xmlns:prefix.
                if (++atributos_ > XML_ATRIBUTOS_POR_ELEMENTO) {
                    Passou("MAIS DE " + std::to_string(XML_ATRIBUTOS_POR_ELEMENTO) + " ATRIBUTOS NUM ELEMENTO");
                    return;
                }
                const bool declara = tamNome_ >= 5 && std::memcmp(nome_, "xmlns", 5) == 0 &&
                                     (tamNome_ == 5 || nome_[5] == ':');
                if (declara) {
                    if (++namespaces_ > XML_NAMESPACES_POR_ELEMENTO) {
                        Passou("MAIS DE " + std::to_string(XML_NAMESPACES_POR_ELEMENTO) +
                               " DECLARACOES DE NAMESPACE NUM ELEMENTO");
                        return;
                    }
                    if (++emEscopo_ > XML_NAMESPACES_EM_ESCOPO) {
                        Passou("MAIS DE " + std::to_string(XML_NAMESPACES_EM_ESCOPO) +
                               " DECLARACOES DE NAMESPACE EM ESCOPO");
                        return;
                    }
                    ++declaradosPor_[profundidade_];
                }
                aspa_ = c;
                estado_ = TEstado::Valor;
                tamNome_ = 0;
            } else if (c != '=') {
                if (nomeFechado_) {
                    tamNome_ = 0;
                    nomeFechado_ = false;
                }
                if (tamNome_ < 6) nome_[tamNome_] = c < 0x80 ? static_cast<char>(c) : '\x7f';
                if (tamNome_ < 1000) ++tamNome_;
            }
            return;
        case TEstado::Valor:
            if (c == aspa_) {
                estado_ = TEstado::Marca;
                nomeFechado_ = true;
            }
            return;
    }
}

TLimitesXml::TResultado TLimitesXml::Le(const char* p, size_t n) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    size_t i = 0;
    if (!layoutVisto_) {
        // The layout from the first four bytes, as the parser detects it.
        while (nResto_ < 4 && i < n) resto_[nResto_++] = b[i++];
        if (nResto_ < 4) return resultado_;
        layoutVisto_ = true;
        const unsigned char* r = resto_;
        size_t pula = 0;
        auto e = [r](unsigned char a, unsigned char b1, unsigned char c, unsigned char d) {
            return r[0] == a && r[1] == b1 && r[2] == c && r[3] == d;
        };
        if (e(0, 0, 0, 0x3C) || e(0x3C, 0, 0, 0) || e(0, 0, 0x3C, 0) || e(0, 0x3C, 0, 0)) {
            Passou("CODIFICACAO NAO ACEITA (UCS-4)");
        } else if (e(0x4C, 0x6F, 0xA7, 0x94)) {
            Passou("CODIFICACAO NAO ACEITA (EBCDIC)");
        } else if (e(0x3C, 0, 0x3F, 0)) {
            largura_ = 2;
        } else if (e(0, 0x3C, 0, 0x3F)) {
            largura_ = 2;
            bigEndian_ = true;
        } else if (r[0] == 0xEF && r[1] == 0xBB && r[2] == 0xBF) {
            pula = 3;
        } else if (r[0] == 0xFE && r[1] == 0xFF) {
            largura_ = 2;
            bigEndian_ = true;
            pula = 2;
        } else if (r[0] == 0xFF && r[1] == 0xFE) {
            largura_ = 2;
            pula = 2;
        }
        if (resultado_ != TResultado::Segue) return resultado_;
        // The first bytes go through as any others, after the byte order mark.
        unsigned char primeiros[4];
        const size_t nPrimeiros = 4 - pula;
        std::memcpy(primeiros, resto_ + pula, nPrimeiros);
        nResto_ = 0;
        Le(reinterpret_cast<const char*>(primeiros), nPrimeiros);
    }

    if (largura_ == 1) {
        // Text, attribute values, end tags and the rest of a long name are most of a
        // document: each is skipped to its end at once. The first characters go one by one,
        // for the declaration.
        const unsigned char* q = b + i;
        const unsigned char* const fim = b + n;
        while (q < fim && resultado_ == TResultado::Segue) {
            if (nUnidades_ >= 3) {
                if (estado_ == TEstado::Texto || estado_ == TEstado::Valor || estado_ == TEstado::Fecho) {
                    const int alvo = estado_ == TEstado::Texto ? '<' : estado_ == TEstado::Fecho ? '>' : static_cast<int>(aspa_);
                    const void* achado = std::memchr(q, alvo, static_cast<size_t>(fim - q));
                    if (!achado) return resultado_;
                    q = static_cast<const unsigned char*>(achado);
                } else if (estado_ == TEstado::Marca && !nomeFechado_ && tamNome_ >= 6) {
                    const unsigned char* const ini = q;
                    while (q < fim && ParteDeNome(*q)) ++q;
                    tamNome_ = static_cast<int>(std::min<ptrdiff_t>(tamNome_ + (q - ini), 1000));
                    if (q == fim) return resultado_;
                }
            }
            const unsigned char c = *q++;
            Unidade(c < 0x80 ? c : 0x80);
        }
        return resultado_;
    }

    for (; i < n && resultado_ == TResultado::Segue; ++i) {
        resto_[nResto_++] = b[i];
        if (nResto_ < 2) continue;
        nResto_ = 0;
        const uint32_t u = bigEndian_ ? (uint32_t{resto_[0]} << 8 | resto_[1]) : (uint32_t{resto_[1]} << 8 | resto_[0]);
        Unidade(u < 0x80 ? u : 0x80);
    }
    return resultado_;
}
