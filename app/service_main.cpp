/*
 * Entry point that returns ServiceMain's result as the exit code.
 */
#include "app/ServiceMain.h"

int main(int argc, char **argv)
{
    return ServiceMain(argc, argv);
}
