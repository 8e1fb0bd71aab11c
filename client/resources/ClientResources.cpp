/*
 * Registers the client, translations and icons resources once, however often init runs.
 */
#include "ClientResources.h"

#include <QtGlobal>

static void initResources()
{
    Q_INIT_RESOURCE(client);
    Q_INIT_RESOURCE(translations);
    Q_INIT_RESOURCE(icons);
}

namespace ClientResources {

void init()
{
    static const bool done = (initResources(), true);
    Q_UNUSED(done)
}

}
