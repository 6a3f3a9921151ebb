// fakefeed: a stand-in for the exchange's quote endpoint on loopback, for
// end-to-end runs. Serves the start page with a session cookie and answers
// every quote query with the given file, as the endpoint sent it.
//
//   fakefeed [--port N] FILE
// The first stdout line is "listening on 127.0.0.1:PORT"; each query is one
// stderr line with its ex_ch.
#include <httplib.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "server/stopsignal.h"

int main(int argc, char** argv) {
    int port = 0;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (file.empty() && a.rfind("--", 0) != 0) {
            file = a;
        } else {
            std::cerr << "usage: fakefeed [--port N] FILE\n";
            return 2;
        }
    }
    std::ifstream in(file, std::ios::binary);
    if (file.empty() || !in) {
        std::cerr << "fakefeed: cannot read \"" << file << "\"\n";
        return 2;
    }
    std::ostringstream body;
    body << in.rdbuf();
    const std::string answer = body.str();

    httplib::Server server;
    server.Get("/stock/index.jsp", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "JSESSIONID=fake; Path=/");
        res.set_content("<html></html>", "text/html");
    });
    server.Get("/stock/api/getStockInfo.jsp",
               [&](const httplib::Request& req, httplib::Response& res) {
                   std::cerr << "query " << req.get_param_value("ex_ch") << std::endl;
                   res.set_content(answer, "application/json;charset=UTF-8");
               });
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1")
                                : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "fakefeed: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    quoteserver::catchStopSignals();
    std::cout << "listening on 127.0.0.1:" << bound << std::endl;
    std::thread serving([&] { server.listen_after_bind(); });
    quoteserver::waitForStopSignal();
    server.stop();
    serving.join();
    return 0;
}
