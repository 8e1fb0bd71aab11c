#pragma once

class QString;

// The update program from its start to the end of its event loop: single instance per client
// name, the argument check, settings, translations and proxy, then one update check.
namespace UpdaterStartup {

int run(int &argc, char **argv);
// Installs Qt's catalogue and this program's for the language (full name, then its shorter
// forms); a language this program has no catalogue for is shown in English.
void loadTranslations(const QString &lang);

}
