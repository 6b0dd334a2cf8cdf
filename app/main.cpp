// Parlivo for WhatsApp: hands control to the application main loop.
#include <cstdlib>

#include "app/shell/Application.h"

int main(int argc, char** argv) {
    // The page's "exit" ends the process here, in the program, not in the library it calls.
    return parlivo::Application::runMain(argc, argv, [](int status) { std::exit(status); });
}
