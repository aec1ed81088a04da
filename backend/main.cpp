// The stand-in backend as a program, for demos: serves the demo users and a demo student on
// 127.0.0.1 until SIGTERM or SIGINT.
//   zintra_standin_backend [--port N] [--port-file PATH] [--supervisor-key KEY]
#include "standin_backend.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

namespace {

void usage() {
    std::cerr << "Uso: zintra_standin_backend [--port N] [--port-file RUTA] "
                 "[--supervisor-key CLAVE]\n";
}

// Written whole under a temporary name first, so a reader never sees half a number.
bool writePortFile(const std::string& path, int port) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << port << '\n';
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace

int main(int argc, char* argv[]) {
    int port = 0;
    std::string portFile;
    std::string supervisorKey = "supervisor123";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue) {
            try {
                port = std::stoi(argv[++i]);
            } catch (const std::exception&) {
                port = -1;
            }
            if (port < 0 || port > 65535) {
                std::cerr << "Puerto no válido: " << argv[i] << '\n';
                return 2;
            }
        } else if (arg == "--port-file" && hasValue) {
            portFile = argv[++i];
        } else if (arg == "--supervisor-key" && hasValue) {
            supervisorKey = argv[++i];
        } else {
            usage();
            return 2;
        }
    }

    // Block the stop signals before any thread starts, so that every thread inherits the mask
    // and sigwait() below is the one place that receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    StandinBackend backend;
    backend.setRecording(false);
    backend.api().addDemoUsers();
    backend.api().addDemoRecords();
    backend.api().updates().addDemoRelease();
    backend.api().setSupervisorKey(supervisorKey);
    try {
        backend.start(port);
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    if (!portFile.empty() && !writePortFile(portFile, backend.port())) {
        std::cerr << "No se pudo escribir el archivo de puerto " << portFile << '\n';
        return 1;
    }
    std::cout << "Backend de prueba escuchando en " << backend.baseUrl() << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    backend.stop();
    std::cout << "Backend de prueba detenido" << std::endl;
    return 0;
}
