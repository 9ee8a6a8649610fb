// bench_portal PORTFILE: listens on 127.0.0.1 at a free port, writes the port to PORTFILE,
// answers {"msg":"100"} to every POST, and GET /contagem gives the uploads received per route.
#include <httplib.h>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s ARQUIVO_DA_PORTA\n", argv[0]);
        return 2;
    }
    httplib::Server srv;
    // As the reference portal: answers leave at once on kept connections.
    srv.set_tcp_nodelay(true);
    srv.set_keep_alive_max_count(1000);
    std::mutex m;
    std::map<std::string, long> porRota;
    srv.Post(R"(/api/.*)", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.has_file("file")) {
            std::lock_guard<std::mutex> g(m);
            ++porRota[req.path];
        }
        res.set_content("{\"msg\":\"100\"}", "application/json");
    });
    srv.Get("/contagem", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> g(m);
        std::string t;
        long total = 0;
        for (const auto& [rota, n] : porRota) {
            t += rota + " " + std::to_string(n) + "\n";
            total += n;
        }
        res.set_content(t + "total " + std::to_string(total) + "\n", "text/plain");
    });
    srv.Get("/zerar", [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard<std::mutex> g(m);
        porRota.clear();
        res.set_content("ok\n", "text/plain");
    });
    const int porta = srv.bind_to_any_port("127.0.0.1");
    if (porta <= 0) return 1;
    {
        std::ofstream f(argv[1]);
        f << porta << "\n";
    }
    return srv.listen_after_bind() ? 0 : 1;
}
