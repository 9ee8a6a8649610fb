#include "firebird/Status.h"

#include <algorithm>
#include <cstdio>

#include "firebird/Protocolo.h"
#include "firebird/Xdr.h"
#include "platform/CodePage.h"

namespace {

// No server sends more: its status vectors have 20 slots at most.
constexpr size_t ITENS_MAXIMOS = 64;
constexpr size_t TEXTO_MAXIMO = 64 * 1024;
// What a message keeps of the server's texts: of each argument, and of the whole. A real
// server's arguments are names and short texts; the rest would only swell the log.
constexpr size_t ARGUMENTO_NA_MENSAGEM = 256;
constexpr size_t STATUS_NA_MENSAGEM = 1024;
constexpr const char* CORTE = "[...]";

struct TCodigoConhecido {
    int64_t codigo;
    const char* texto;  // "@1", "@2" take the code's string or number arguments in order
};

// The errors a sync can meet, worded for the person who reads the log. Others keep the
// server's arguments and their code.
constexpr TCodigoConhecido CONHECIDOS[] = {
    {335544321, "erro aritmético, estouro numérico ou truncamento de texto"},
    {335544323, "o arquivo não é um banco de dados Firebird válido"},
    {335544334, "erro de conversão do texto \"@1\""},
    {335544336, "impasse (deadlock) com outra transação"},
    {335544344, "erro de E/S na operação \"@1\" do arquivo \"@2\""},
    {335544345, "conflito de bloqueio com outra transação"},
    {335544352, "sem permissão de @1 em @2 @3"},
    {335544375, "banco de dados indisponível"},
    {335544382, "@1"},
    {335544421, "conexão recusada pelo servidor"},
    {335544436, "erro de SQL, código @1"},
    {335544451, "conflito de atualização com outra transação"},
    {335544472, "usuário ou senha não definidos no servidor (login recusado)"},
    {335544506, "o banco está sendo desligado"},
    {335544528, "o banco de dados @1 está desligado (shutdown)"},
    {335544569, "erro de SQL dinâmico"},
    {335544578, "coluna desconhecida"},
    {335544580, "tabela desconhecida"},
    {335544581, "procedimento desconhecido"},
    {335544634, "símbolo desconhecido - linha @1, coluna @2"},
    {335544721, "não foi possível completar a requisição de rede ao servidor \"@1\""},
    {335544726, "erro ao ler dados da conexão"},
    {335544727, "erro ao enviar dados pela conexão"},
    {335544734, "erro ao abrir o arquivo"},
    {335544739, "erro ao acessar o arquivo"},
    {335544741, "conexão com o banco perdida"},
    {335544856, "conexão encerrada pelo servidor"},
    {335544878, "transação concorrente número @1"},
    {335544914, "texto truncado: maior do que a coluna"},
    {335545064, "níveis de criptografia da conexão incompatíveis entre cliente e servidor"},
    {335545065, "o servidor exige uma criptografia de conexão que o cliente não oferece"},
    {335545106, "erro durante o login; veja o log do servidor Firebird"},
};

const char* TextoConhecido(int64_t codigo) {
    for (const auto& c : CONHECIDOS)
        if (c.codigo == codigo) return c.texto;
    return nullptr;
}

// The server's texts are in its own character set; the agent shows UTF-8. They are C strings
// to the server, and a NUL kept here would end the error's message, code and SQLSTATE included.
// Cut at `maximo` bytes without splitting a character, with a mark that says so.
std::string Cortado(std::string t, size_t maximo) {
    if (t.size() <= maximo) return t;
    size_t fim = maximo;
    while (fim > 0 && (static_cast<uint8_t>(t[fim]) & 0xC0) == 0x80) --fim;
    t.resize(fim);
    return t + CORTE;
}

std::string Legivel(const std::string& s) {
    // Converted before the cut, which must fall between two characters of the UTF-8.
    return Cortado(TextoLocalParaUtf8(s.substr(0, std::min(s.find('\0'), TEXTO_MAXIMO))), ARGUMENTO_NA_MENSAGEM);
}

}  // namespace

int64_t TStatusFb::Codigo() const {
    for (const auto& i : itens) {
        if (i.tipo == fb::isc_arg_gds) return i.numero;
        if (i.tipo == fb::isc_arg_warning) return 0;
    }
    return 0;
}

std::string TStatusFb::SqlState() const {
    for (const auto& i : itens)
        if (i.tipo == fb::isc_arg_sql_state) return i.texto;
    return "";
}

TStatusFb LeStatus(TLeituraXdr& x) {
    TStatusFb st;
    for (;;) {
        const int32_t tipo = x.Int32();
        if (tipo == fb::isc_arg_end) break;
        if (st.itens.size() >= ITENS_MAXIMOS) throw EErro("resposta do servidor Firebird inválida: status longo demais");
        TStatusFb::TItem item;
        item.tipo = tipo;
        switch (tipo) {
        case fb::isc_arg_gds:
        case fb::isc_arg_warning:
        case fb::isc_arg_number:
        case fb::isc_arg_unix:
        case fb::isc_arg_win32:
            item.numero = static_cast<uint32_t>(x.Int32());
            break;
        case fb::isc_arg_string:
        case fb::isc_arg_cstring:
        case fb::isc_arg_interpreted:
        case fb::isc_arg_sql_state:
            item.texto = x.Bytes(TEXTO_MAXIMO);
            break;
        default:
            // Every other argument kind carries a number on the wire.
            item.numero = static_cast<uint32_t>(x.Int32());
            break;
        }
        st.itens.push_back(std::move(item));
    }
    return st;
}

std::string TextoDoStatus(const TStatusFb& st) {
    std::string texto;
    int64_t principal = 0;
    size_t i = 0;
    // Each code with the arguments that follow it, until the next code.
    while (i < st.itens.size()) {
        const auto& item = st.itens[i];
        if (item.tipo == fb::isc_arg_warning) break;
        if (item.tipo != fb::isc_arg_gds && item.tipo != fb::isc_arg_interpreted) {
            ++i;
            continue;
        }
        std::vector<std::string> args;
        size_t j = i + 1;
        for (; j < st.itens.size(); ++j) {
            const auto& a = st.itens[j];
            if (a.tipo == fb::isc_arg_string || a.tipo == fb::isc_arg_cstring) args.push_back(Legivel(a.texto));
            else if (a.tipo == fb::isc_arg_number) args.push_back(std::to_string(static_cast<int32_t>(a.numero)));
            else if (a.tipo == fb::isc_arg_unix || a.tipo == fb::isc_arg_win32)
                args.push_back("erro do sistema " + std::to_string(a.numero));
            else break;
        }
        std::string parte;
        if (item.tipo == fb::isc_arg_interpreted) {
            parte = Legivel(item.texto);
        } else if (item.numero != 0) {
            if (principal == 0) principal = item.numero;
            const char* molde = TextoConhecido(item.numero);
            if (molde) {
                size_t usados = 0;
                for (const char* p = molde; *p; ++p) {
                    if (*p == '@' && p[1] >= '1' && p[1] <= '9') {
                        const size_t k = static_cast<size_t>(p[1] - '1');
                        if (k < args.size()) parte += args[k];
                        usados = std::max(usados, k + 1);
                        ++p;
                    } else {
                        parte.push_back(*p);
                    }
                }
                for (size_t k = usados; k < args.size(); ++k) parte += (k == usados ? ": " : ", ") + args[k];
            } else {
                parte = "erro Firebird " + std::to_string(item.numero);
                for (size_t k = 0; k < args.size(); ++k) parte += (k == 0 ? ": " : ", ") + args[k];
            }
        }
        if (!parte.empty()) texto += (texto.empty() ? "" : " - ") + parte;
        i = j;
    }
    if (texto.empty()) texto = "erro sem descrição";
    texto = Cortado(std::move(texto), STATUS_NA_MENSAGEM);
    if (principal != 0) texto += " [código " + std::to_string(principal);
    const std::string estado = st.SqlState();
    if (!estado.empty()) texto += (principal != 0 ? ", SQLSTATE " : " [SQLSTATE ") + Legivel(estado);
    if (principal != 0 || !estado.empty()) texto += "]";
    return texto;
}

void LancaStatus(const TStatusFb& st, const std::string& contexto) {
    throw EErroFirebird("Firebird: falha ao " + contexto + ": " + TextoDoStatus(st), st.Codigo(), st.SqlState());
}
