#include "services/local_files_io.h"
#include "services/off_thread.h"
#include <QFile>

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
    std::optional<QByteArray> bytes = co_await runOffThread(std::move(job));
    co_return bytes;
}
} // namespace plumleaf::local_files_io
