#include "ContactFolder.h"

#include "ContactFile.h"
#include "ParallelBatches.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <vector>

namespace {

// Files per batch: small enough to share the work evenly among the cores, large enough that
// handing out a batch costs nothing beside parsing it.
const size_t filesPerBatch = 32;

// The iterator's paths start with the folder's own; QDir, which caches, is for others alone
// and made per call, since the batches run at the same time.
QString relativePath(const QString &folder, const QString &prefix, const QString &path)
{
    return path.startsWith(prefix) ? path.mid(prefix.size()) : QDir(folder).relativeFilePath(path);
}

}

QList<PhonebookModel::Row> ContactFolder::readRows(const QString &folder)
{
    QStringList files;
    QDirIterator iterator(folder, {QStringLiteral("*.vcf")}, QDir::Files | QDir::Hidden,
                          QDirIterator::Subdirectories);
    while (iterator.hasNext())
        files.append(iterator.next());
    files.sort();

    const QString prefix = folder + QLatin1Char('/');
    std::vector<QList<PhonebookModel::Row>> batches(ParallelBatches::batchCount(size_t(files.size()), filesPerBatch));
    ParallelBatches::run(size_t(files.size()), filesPerBatch, [&](size_t batch, size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const QString &path = files.at(int(i));
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                batches[batch].append(ContactFile::readRows(file.readAll(), relativePath(folder, prefix, path)));
        }
    });
    QList<PhonebookModel::Row> rows;
    rows.reserve(files.size());
    for (const QList<PhonebookModel::Row> &batch : batches)
        rows.append(batch);
    return rows;
}
