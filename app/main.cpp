/*
 * Either hands over to the service or runs Main here.
 */
#include "app/Main.h"
#include "app/ServiceHandOver.h"

int main(int argc, char **argv)
{
    if (wantsService(argc, argv))
        return handOverToService(argv);
    return Main(argc, argv);
}
