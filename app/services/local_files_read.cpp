#include "services/local_files_io.h"
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace plumleaf::local_files_io {

QCoro::Task<std::optional<QByteArray>> readLocalBytes(QString path)
{
    // A named job: GCC 12 destroys a lambda temporary inside a co_await expression twice.
    auto job = [path]() -> std::optional<QByteArray> {
        if (path.isEmpty())
            return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return std::nullopt;
        return bytes;
    };
    co_return co_await QtConcurrent::run(std::move(job));
}
} // namespace plumleaf::local_files_io
