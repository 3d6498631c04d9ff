// trolvane-server: see server.h and the README's server section.
#include <iostream>

#include "server.h"

// Parses the command line, prints usage when asked, and otherwise hands the options to the server,
// whose result becomes the exit status; bad options return 2.
int main(int argc, char** argv) {
    Server::Options options;
    std::string error;
    bool help = false;
    if (!Server::ParseOptions(argc, argv, options, error, help)) {
        std::cerr << "trolvane-server: " << error << "\n" << Server::Usage();
        return 2;
    }
    if (help) {
        std::cout << Server::Usage();
        return 0;
    }
    return Server::RunServer(options);
}
