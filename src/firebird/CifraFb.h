#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One direction of a connection's wire encryption: a stream cipher applied in place to every
// byte that goes (or comes) after op_crypt.
class ICifraFb {
public:
    virtual ~ICifraFb() = default;
    virtual void Aplica(uint8_t* p, size_t n) = 0;
};

// What a server says of wire encryption, in the key lists of its accept, authentication and
// response packets: for each key type, the plugins that take it in the server's order of
// preference, and the data some plugins need on both ends (ChaCha's IV, from protocol 16 on).
struct TChaveServidorFb {
    std::string tipo;  // "Symmetric" for the SRP session key
    std::vector<std::string> plugins;
    std::vector<std::pair<std::string, std::string>> especificos;  // plugin, its data
};
// Reads the key lists (a run of tag, one-byte length, bytes; lists from several packets may
// follow one another). A clumplet that runs past the end raises EErro.
std::vector<TChaveServidorFb> LeChavesServidor(std::string_view dados);

struct TEscolhaCifraFb {
    std::string plugin;
    std::string especificos;
};
// The plugin to use with the SRP session key: the first ChaCha variant the server lists that
// came with an IV of its size, in the server's order; Arc4 only when the server offers no
// usable ChaCha (Firebird 3). Nothing when the server names none of the three.
std::optional<TEscolhaCifraFb> EscolheCifraFb(const std::vector<TChaveServidorFb>& chaves);

// The cipher of one direction, as the plugin makes it from the session key: Arc4 takes the key
// as it is; ChaCha and ChaCha64 take its SHA-256 and the server's IV (ChaCha: 12 bytes of
// nonce and a big-endian 32-bit first counter, or 12 bytes alone; ChaCha64: 8 bytes of nonce,
// counter 0). An IV of another size raises.
std::unique_ptr<ICifraFb> CriaCifraFb(const TEscolhaCifraFb& escolha, std::string_view chaveSessao);
