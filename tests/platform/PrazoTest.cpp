#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/Prazo.h"

using namespace std::chrono_literals;

namespace {

// Nested stages: the deadline that ends first counts, whichever of them set it, and its own
// words go in the error; when the stages end, the thread has none.
TEST(PrazoEtapa, TheDeadlineThatEndsFirstCounts) {
    struct TCaso {
        const char* nome;
        std::chrono::milliseconds externo, interno;
        const char* mensagem;
    };
    const TCaso casos[] = {
        {"o de dentro acaba antes", 60000ms, 0ms, "a sincronização passou do prazo de 0 ms e foi interrompida"},
        {"o de fora acaba antes", 0ms, 60000ms, "o ciclo passou do prazo de 0 ms e foi interrompida"},
        {"nenhum acabou", 60000ms, 60000ms, nullptr},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(TPrazoEtapa::Atual(), nullptr);
        {
            const TPrazoEtapa fora(caso.externo, "o ciclo");
            const TPrazoEtapa dentro(caso.interno, "a sincronização");
            try {
                TPrazoEtapa::Confere();
                EXPECT_EQ(caso.mensagem, nullptr) << "o prazo passou sem erro";
            } catch (const EErroPrazo& e) {
                ASSERT_NE(caso.mensagem, nullptr) << e.what();
                EXPECT_EQ(std::string(e.what()), caso.mensagem);
            }
        }
        EXPECT_EQ(TPrazoEtapa::Atual(), nullptr);
        EXPECT_NO_THROW(TPrazoEtapa::Confere());
    }
}

// A deadline belongs to the thread that set it: another thread's work is not cut by it.
TEST(PrazoEtapa, ADeadlineIsTheThreadsOwn) {
    const TPrazoEtapa prazo(0ms, "a sincronização");
    EXPECT_THROW(TPrazoEtapa::Confere(), EErroPrazo);
    bool outroTem = true;
    std::thread([&] { outroTem = TPrazoEtapa::Atual() != nullptr; }).join();
    EXPECT_FALSE(outroTem);
}

}  // namespace
