#include "app/Main.h"
#include "app/ServiceHandOver.h"

#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (wantsService(argc, argv))
        return handOverToService(argv);
    // As given: the application takes Qt's own options out of argv.
    const std::vector<std::string> arguments(argv, argv + argc);
    bool restart = false;
    const int code = Main(argc, argv, &restart);
    return restart ? restartProgram(arguments) : code;
}
