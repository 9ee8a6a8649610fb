// The well-formedness check's cost on given files, or on every XML file under given folders:
// one line per argument with the verdict (for a folder, the counts), the bound that refused
// it when one did, and the CPU time the check took. Reproduce with bench/xml-check.sh.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>
#include "scan/ConferenciaArquivo.h"

namespace {

double CpuSegundos() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: bench_conferencia_xml ARQUIVO|PASTA...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path alvo(argv[i]);
        const double t0 = CpuSegundos();
        const auto w0 = std::chrono::steady_clock::now();
        int validos = 0, invalidos = 0, erros = 0;
        std::string limite;
        auto confere = [&](const std::filesystem::path& p) {
            try {
                (XmlValido(p.string(), &limite) ? validos : invalidos) += 1;
            } catch (const std::exception&) {
                ++erros;
            }
        };
        if (std::filesystem::is_directory(alvo)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(alvo))
                if (e.is_regular_file() && e.path().extension() == ".xml") confere(e.path());
            limite.clear();
        } else {
            confere(alvo);
        }
        const double cpu = CpuSegundos() - t0;
        const double parede = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
        std::printf("%s: validos=%d invalidos=%d erros=%d cpu_s=%.3f parede_s=%.3f%s%s\n", argv[i], validos, invalidos,
                    erros, cpu, parede, limite.empty() ? "" : " limite=", limite.c_str());
    }
    return 0;
}
