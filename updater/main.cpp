/*
 * Hands the whole run to UpdaterStartup::run and returns its exit code.
 */
#include "UpdaterStartup.h"

int main(int argc, char **argv)
{
    return UpdaterStartup::run(argc, argv);
}
