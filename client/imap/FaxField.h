#pragma once

#include <QByteArray>
#include <QString>

// The provider's fax fields: how the header fetch asks for each, and the lower-case key a
// fetched record holds it under.
namespace FaxField {
enum Id {
    Pages,
    Quality,
    Target,
    TargetAttn,
    JobId,
    JobTag,
    Error,
    Status,
    From,
    DateSchedule,
};
constexpr int count = DateSchedule + 1;

// The lower-case start every fax field's name shares.
constexpr char prefix[] = "x-brenk-fax-";

// The record key: "x-brenk-fax-pages".
const QString &key(Id id);
// The fields as the header fetch lists them, separated by spaces: "X-Brenk-Fax-Pages ...".
const QByteArray &fetchList();
}
