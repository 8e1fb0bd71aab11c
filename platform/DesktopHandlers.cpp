// GLib's headers name a member "signals", which Qt's keywords would replace: they come first.
#include <gio/gio.h>

#include "DesktopHandlers.h"

#include <QByteArray>
#include <QUrl>

namespace {

bool isEntry(GAppInfo *application, const QByteArray &entry)
{
    const char *id = application ? g_app_info_get_id(application) : nullptr;
    return id && entry == id;
}

}

// Acts only when the desktop's default handler for the type is ownEntry. In that case it tries
// every other handler registered for the type in turn and stops at the first one that launches;
// otherwise it leaves the file alone.
DesktopHandlers::Outcome DesktopHandlers::openAvoiding(const QString &path, const QString &mimeType,
                                                       const QString &ownEntry)
{
    const QByteArray type = mimeType.toUtf8();
    const QByteArray own = ownEntry.toUtf8();
    GAppInfo *chosen = g_app_info_get_default_for_type(type.constData(), FALSE);
    const bool ours = isEntry(chosen, own);
    if (chosen)
        g_object_unref(chosen);
    if (!ours)
        return Outcome::DefaultIsAnother;

    QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    // A one-element list on the stack: nothing of it is freed, and uri must outlive the launches.
    GList uris = {uri.data(), nullptr, nullptr};
    Outcome outcome = Outcome::NoOther;
    GList *applications = g_app_info_get_all_for_type(type.constData());
    for (GList *entry = applications; entry && outcome == Outcome::NoOther; entry = entry->next) {
        GAppInfo *application = G_APP_INFO(entry->data);
        if (isEntry(application, own))
            continue;
        GError *error = nullptr;
        if (g_app_info_launch_uris(application, &uris, nullptr, &error))
            outcome = Outcome::OpenedWithAnother;
        // A failed launch's error is dropped and the next handler is tried.
        g_clear_error(&error);
    }
    // Unrefs each handler and then frees the list.
    g_list_free_full(applications, g_object_unref);
    return outcome;
}
