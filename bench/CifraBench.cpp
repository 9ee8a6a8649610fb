// The wire ciphers of the Firebird client, in bytes per second over a buffer the size of the
// client's receive buffer: what each costs a sync beside the network. Reproduce with
//   build/release/bench/bench_cifra
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "firebird/CifraFb.h"

namespace {

void Cifra(benchmark::State& estado, const TEscolhaCifraFb& escolha) {
    const std::string sessao(20, '\x5A');  // SRP's session key is 20 bytes
    auto cifra = CriaCifraFb(escolha, sessao);
    std::vector<uint8_t> dados(64 * 1024, 0x33);
    for (auto _ : estado) {
        cifra->Aplica(dados.data(), dados.size());
        benchmark::DoNotOptimize(dados.data());
    }
    estado.SetBytesProcessed(static_cast<int64_t>(estado.iterations()) * static_cast<int64_t>(dados.size()));
}

}  // namespace

BENCHMARK_CAPTURE(Cifra, Arc4, TEscolhaCifraFb{"Arc4", ""});
BENCHMARK_CAPTURE(Cifra, ChaCha64, TEscolhaCifraFb{"ChaCha64", std::string(8, '\x01')});
BENCHMARK_CAPTURE(Cifra, ChaCha, TEscolhaCifraFb{"ChaCha", std::string(16, '\0')});

BENCHMARK_MAIN();
