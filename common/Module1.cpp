/*
 * Builds the shared state on the first call and returns that same object afterwards.
 */
#include "common/Module1.h"

Module1 &module1()
{
    static Module1 instance;
    return instance;
}
