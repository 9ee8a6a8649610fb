#pragma once

// Peak-memory bounds of the end-to-end tests hold for a plain build; the sanitizers keep
// shadow memory and a quarantine of freed blocks, so their processes are allowed more.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr long ESCALA_MEMORIA_TESTE = 6;
#else
inline constexpr long ESCALA_MEMORIA_TESTE = 1;
#endif
// The same for the time an agent is given to end its cycle: under ThreadSanitizer every
// memory access is checked, and a cycle that reads a large file takes about 16 times as long.
#if defined(__SANITIZE_THREAD__)
inline constexpr long ESCALA_TEMPO_TESTE = 4;
#else
inline constexpr long ESCALA_TEMPO_TESTE = 1;
#endif
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <gtest/gtest.h>

#include "support/PortalTeste.h"  // TTlsTeste, THandshakesTeste

class TAmbienteTeste;

// Helpers for the fault and bad-input tests: real processes, real mounts, real sockets.
// The processes, the agent and the reference portal work on both systems; mounts, the raw
// HTTP peer and the private Firebird server are Linux's (support/linux).

// A child process with its output captured, its exit status and its peak memory.
class TProcessoTeste {
public:
    // `env` is the child's whole environment on Linux; on Windows it is added to the test's
    // own (a Windows process needs the system's variables). `entrada` is what the child
    // reads on its standard input, which then ends.
    TProcessoTeste(const std::string& exe, const std::vector<std::string>& args,
                   const std::vector<std::string>& env, const std::string& entrada = "");
    ~TProcessoTeste();  // a child still running is killed and reaped
    TProcessoTeste(const TProcessoTeste&) = delete;
    TProcessoTeste& operator=(const TProcessoTeste&) = delete;

    // Reads what is there, waiting at most `ms`.
    void Ler(int ms);
    bool EsperarSaida(const std::string& trecho, int ms);
    // The exit code, 128 + signal when a signal ended it, or -1 when it did not end in time.
    int Esperar(int ms);
    bool Vivo();
    // Ends it at once (SIGKILL; TerminateProcess on Windows).
    void Matar();
#ifndef _WIN32
    void Sinal(int sig);
    int Pid() const { return pid_; }
#endif
    // Peak memory of the child in KiB (resident set of the reaped child on Linux, peak
    // working set on Windows).
    long PicoMemoriaKb() const { return picoKb_; }

    std::string saida, erros;

private:
#ifdef _WIN32
    struct TLeitura;
    void* processo_ = nullptr;
    unsigned long pid_ = 0;
    std::unique_ptr<TLeitura> leitura_;
#else
    int pid_ = -1;
    int out_ = -1, err_ = -1;
#endif
    bool terminou_ = false;
    int codigo_ = -1;
    long picoKb_ = 0;
};

#ifndef _WIN32
// The user's single-copy lock made private to one test: a file of the test's own is
// bind-mounted over the lock file in the test process's mount namespace, which the agents it
// starts share. The agent still finds the lock where the user's identity puts it; two tests,
// or a test and a real agent of the same user, never meet on it. Needs root, as the mounts do.
class TTravaPrivada {
public:
    explicit TTravaPrivada(const std::string& arquivo);
    ~TTravaPrivada();
    TTravaPrivada(const TTravaPrivada&) = delete;
    TTravaPrivada& operator=(const TTravaPrivada&) = delete;
    const std::string& Arquivo() const { return arquivo_; }  // the test's own file

private:
    std::string arquivo_, alvo_;
};
#endif

// The real `vendrill` executable in a test's application folder (its settings file, log,
// store and single-copy lock are the folder's).
class TAgenteTeste {
public:
    explicit TAgenteTeste(TAmbienteTeste& amb);
    std::unique_ptr<TProcessoTeste> Inicia(const std::vector<std::string>& args, const std::string& entrada = "") const;
    struct TResultado {
        int codigo = -1;
        std::string saida, erros;
        long picoKb = 0;
    };
    // One `--once` run; a run that does not end within `ms` is killed and gives -1.
    TResultado UmaVez(int ms = 90000) const;
    std::vector<std::string> env;

private:
    TAmbienteTeste& amb_;
#ifndef _WIN32
    TTravaPrivada trava_;
#endif
};

// `vendrill-portal` as a process on loopback, storing what it accepts under `pasta`.
class TPortalProcesso {
public:
    // With `calarApos` >= 0, the portal accepts that many uploads or batches and then holds
    // every later request without an answer, as a portal that stopped in the middle.
    // With `atrasoMs` > 0, each upload or batch waits that long before it is stored and
    // answered (requests on other connections wait side by side).
    TPortalProcesso(const std::string& chave, const std::string& pasta, int porta = 0, int calarApos = -1,
                    int atrasoMs = 0);
    // Over HTTPS, with the certificate and key files of `tls` (Linux paths). The Windows build
    // of the portal has no TLS: under Wine the Linux one runs, the one VENDRILL_PORTAL_LINUX
    // names (scripts/test --windows sets it), Wine starting it as it starts any program.
    // `extras`: more of its options, as given (an update channel: "--atualizacoes", DIR).
    TPortalProcesso(const std::string& chave, const std::string& pasta, const TTlsTeste& tls,
                    const std::vector<std::string>& extras = {});
    ~TPortalProcesso();
    std::string Url() const { return UrlCom("127.0.0.1"); }
    std::string UrlCom(const std::string& host) const {
        return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(porta_) + "/";
    }
    // The TLS handshakes it has completed, full and resumed (HTTPS only).
    THandshakesTeste Handshakes() const;
    int Porta() const { return porta_; }
    void Matar();    // SIGKILL, reaped
    // Entries of its index (one per accepted file or batch).
    size_t Recebidos() const;
    // (route, SHA-1 of the stored bytes) of every file it stored; a multiset, so a file
    // received twice shows twice.
    std::multiset<std::pair<std::string, std::string>> ArquivosRecebidos() const;
    // Every row object of every batch stored for a route ("api/docs/status-erp/upload").
    std::vector<std::string> LinhasDeLote(const std::string& rota, const std::string& membro) const;

private:
    void Sobe(const std::string& exe, const std::vector<std::string>& args);
#ifdef _WIN32
    // The Linux portal under Wine: Wine hands a Linux program neither the pipes nor a
    // handle that ends it, so it writes its output to a file and is ended by its own id.
    void SobeNoLinux(const std::string& exe, const std::vector<std::string>& args);
    std::string pidLinux_;
#endif
    std::string pasta_;
    std::unique_ptr<TProcessoTeste> proc_;
    int porta_ = 0;
    bool tls_ = false;
};

// The SHA-1 of a file's bytes as 40 upper-case hexadecimal digits (the test's own).
std::string Sha1Arquivo(const std::string& caminho);
std::string Sha1Texto(const std::string& bytes);
// Rows (path, hash) of `arquivos` in an SQLite file, read with SQLite's own API.
std::set<std::pair<std::string, std::string>> LinhasArquivos(const std::string& db);
// One column of every row of a query, for checks.
std::vector<std::string> ColunaSqlite(const std::string& db, const std::string& sql);

#ifndef _WIN32
// True when the test process runs in a mount namespace of its own (made before any thread
// existed), where its mounts stay.
bool NamespaceMontagemPrivado();

// While it lives, `origem` is bind-mounted on `alvo` (a file on a file, a folder on a folder)
// in that namespace, so the agents the test starts see it and nothing leaks out of the test.
class TSobreposicao {
public:
    TSobreposicao(const std::string& origem, const std::string& alvo);
    ~TSobreposicao();
    TSobreposicao(const TSobreposicao&) = delete;
    TSobreposicao& operator=(const TSobreposicao&) = delete;

private:
    std::string alvo_;
};

// A tmpfs of `bytes` mounted on `pasta` (made when missing) in the test process's own
// mount namespace, so nothing leaks out of the test; the agent started by the test sees it.
class TTmpfs {
public:
    TTmpfs(const std::string& pasta, size_t bytes);
    ~TTmpfs();
    void SomenteLeitura(bool ro);
    // Fills the free space with one file, so the next write gets ENOSPC.
    void Encher();
    void Esvaziar();  // removes the filler
    const std::string& Pasta() const { return pasta_; }

private:
    std::string pasta_;
    size_t bytes_;
    bool montado_ = false;
};

// A raw HTTP peer on 127.0.0.1 for answers no well-behaved server gives: each connection
// is handed to `comportamento` on a thread of its own, after the request's headers were
// read (`pedido` holds them and whatever body bytes came with them).
class TServidorBruto {
public:
    using TComportamento = std::function<void(int fd, const std::string& pedido, const std::atomic<bool>& parar)>;
    explicit TServidorBruto(TComportamento comportamento);
    ~TServidorBruto();
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(porta_) + "/"; }
    int Conexoes() const { return conexoes_.load(); }
    void Parar();

    // Reads the rest of a request body announced by Content-Length (bounded by `ms`).
    static void LerCorpo(int fd, const std::string& pedido, int ms);
    // Writes everything or gives false (peer gone).
    static bool Escrever(int fd, const std::string& bytes);

private:
    TComportamento comportamento_;
    int escuta_ = -1;
    int porta_ = 0;
    std::atomic<bool> parar_{false};
    std::atomic<int> conexoes_{0};
    std::thread aceita_;
    std::vector<std::thread> conexoesThreads_;
    std::mutex m_;
};

// A Firebird server of the test's own (scripts/fbserver on a free port, its own folder),
// so a test can stop it in the middle of a sync. While the object lives, VENDRILL_FB_*
// point at it, so TBancoFbTeste creates its databases there.
class TFbPrivado {
public:
    TFbPrivado();
    ~TFbPrivado();
    void Matar();      // the server process dies at once (SIGKILL)
    void Suspender();  // the server process stops answering, its connections open (SIGSTOP)
    void Retomar();    // and goes on (SIGCONT)
    void Reiniciar();  // the same folder, configuration and databases, started again
    std::string host, porta, senha, dir;

private:
    std::string raiz_;
    std::map<std::string, std::string> antes_;
    int Pid() const;
    void Sobe();
};
#endif

// Fails unless none of `segredos` occurs in any file of the application folder's LOG
// folder, in the local store files given, or in any of the named texts (standard
// output, log-view lines, error messages). Every fault test ends with it.
::testing::AssertionResult SemSegredos(const std::string& pastaApp, const std::vector<std::string>& segredos,
                                       const std::vector<std::pair<std::string, std::string>>& textos);

// Every file under `raiz` (regular files only), as text, concatenated with their names.
std::string TodosOsLogs(const std::string& pastaApp);

// A well-formed fiscal-looking document whose content differs by `n`.
std::string XmlNota(const std::string& n);
