/*
 * Passes the command line to closerMain and returns its result as the exit status.
 */
#include "closer/CloserMain.h"

int main(int argc, char **argv)
{
    return closerMain(argc, argv);
}
