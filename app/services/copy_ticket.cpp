#include "services/copy_ticket.h"
#include "services/local_files_io.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>
#ifdef Q_OS_LINUX
#include <unistd.h>
#endif

namespace plumleaf {

int CopyTicket::percent() const
{
    const qint64 total = m_total.load();
    if (total <= 0)
        return 0;
    return int(std::min<qint64>(100, m_done.load() * 100 / total));
}

void CopyTicket::addDone(qint64 bytes)
{
    const qint64 done = m_done.fetch_add(bytes) + bytes;
    if (done > m_total.load())
        m_total.store(done);  // the source grew while it was copied
}

bool CopyTicket::cancel()
{
    m_cancelRequested.store(true);
    int expected = Running;
    m_state.compare_exchange_strong(expected, Cancelled);
    return m_state.load() == Cancelled;
}

bool CopyTicket::commit()
{
    int expected = Running;
    return m_state.compare_exchange_strong(expected, Committed);
}

namespace copy_files {
namespace {
std::mutex hookLock;
std::function<void(const CopyTicket&)> chunkHook;

void afterChunk(const CopyTicket& ticket)
{
    std::function<void(const CopyTicket&)> hook;
    {
        std::lock_guard lock(hookLock);
        hook = chunkHook;
    }
    if (hook)
        hook(ticket);
}

[[noreturn]] void fail(const QString& what, const QString& why)
{
    throw FileError((what + QStringLiteral(": ") + why).toStdString());
}

// Moves every byte from `in` to `out` in chunks, checking the ticket before each one.
void pump(QFile& in, QFile& out, CopyTicket& ticket, const QString& source)
{
#ifdef Q_OS_LINUX
    // The kernel copies without the bytes passing through us; file systems that cannot do that
    // (or older kernels across mounts) get plain reads and writes from where it stopped.
    const int from = in.handle(), to = out.handle();
    bool inKernel = true;
    std::vector<char> buffer;
    for (;;) {
        if (ticket.stopped())
            throw CopyCancelled();
        qint64 moved = 0;
        if (inKernel) {
            const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, size_t(kChunkBytes), 0);
            if (n < 0) {
                const int e = errno;
                if (e == EINTR)
                    continue;
                if (e == ENOSYS || e == EXDEV || e == EINVAL || e == EOPNOTSUPP || e == EPERM || e == ETXTBSY) {
                    inKernel = false;
                    continue;
                }
                fail(QStringLiteral("Copying ") + source + QStringLiteral(" failed"), QString::fromLocal8Bit(std::strerror(e)));
            }
            moved = n;
        } else {
            if (buffer.empty())
                buffer.resize(size_t(kChunkBytes));
            ssize_t got = 0;
            do {
                got = ::read(from, buffer.data(), buffer.size());
            } while (got < 0 && errno == EINTR);
            if (got < 0)
                fail(QStringLiteral("Reading ") + source + QStringLiteral(" failed"), QString::fromLocal8Bit(std::strerror(errno)));
            for (ssize_t written = 0; written < got;) {
                const ssize_t n = ::write(to, buffer.data() + written, size_t(got - written));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    fail(QStringLiteral("Writing the copy of ") + source + QStringLiteral(" failed"), QString::fromLocal8Bit(std::strerror(errno)));
                written += n;
            }
            moved = got;
        }
        if (moved == 0)
            return;
        ticket.addDone(moved);
        afterChunk(ticket);
    }
#else
    std::vector<char> buffer(static_cast<size_t>(kChunkBytes));
    for (;;) {
        if (ticket.stopped())
            throw CopyCancelled();
        const qint64 got = in.read(buffer.data(), qint64(buffer.size()));
        if (got < 0)
            fail(QStringLiteral("Reading ") + source + QStringLiteral(" failed"), in.errorString());
        if (got == 0)
            return;
        if (out.write(buffer.data(), got) != got)
            fail(QStringLiteral("Writing the copy of ") + source + QStringLiteral(" failed"), out.errorString());
        ticket.addDone(got);
        afterChunk(ticket);
    }
#endif
}

// Opens a new part file "~copying-XXXXXX.part" in the folder, made only where no file of that
// name is. (A QTemporaryFile keeps its file open until it is destroyed, and Windows neither
// renames nor removes a file that is open.)
bool openNewPart(QFile& out, const QString& folder)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = QStringLiteral("~copying-");
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
        out.setFileName(folder + QLatin1Char('/') + name + QStringLiteral(".part"));
        if (out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!QFileInfo::exists(out.fileName()))
            return false;  // not a name taken: the folder refuses it
    }
    return false;
}

// The part file until it is kept: closed and removed on every way out that does not keep it
// (closed first: Windows does not remove a file that is still open).
struct PartGuard {
    QFile& file;
    QString path;
    bool kept = false;
    ~PartGuard()
    {
        if (kept || path.isEmpty())
            return;
        file.close();
        QFile::remove(path);
    }
};
} // namespace

void setChunkHookForTesting(std::function<void(const CopyTicket&)> hook)
{
    std::lock_guard lock(hookLock);
    chunkHook = std::move(hook);
}

void removeStaleParts(const QString& folder)
{
    static const QRegularExpression partName(QStringLiteral("^~copying-.{6}\\.part$"));
    const QDateTime dayAgo = QDateTime::currentDateTimeUtc().addDays(-1);
    const QFileInfoList parts = QDir(folder).entryInfoList({QStringLiteral("~copying-*.part")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& part : parts)
        if (!part.isSymLink() && partName.match(part.fileName()).hasMatch() && part.lastModified().toUTC() < dayAgo)
            QFile::remove(part.absoluteFilePath());
}

void copyInChunks(const QString& source, const QString& destination, CopyTicket& ticket)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail(QStringLiteral("Reading ") + source + QStringLiteral(" failed"), in.errorString());
    const qint64 total = in.size();
    ticket.setTotal(total);

    const QString folder = QFileInfo(destination).absolutePath();
    QFile out;
    if (!openNewPart(out, folder))
        fail(QStringLiteral("Creating a copy in ") + folder + QStringLiteral(" failed"), out.errorString());
    PartGuard part{out, out.fileName()};

    pump(in, out, ticket, source);
    if (ticket.bytesDone() < total)
        fail(QStringLiteral("Copying ") + source + QStringLiteral(" failed"), QStringLiteral("the file became shorter while it was read"));
    out.close();
    if (out.error() != QFileDevice::NoError)
        fail(QStringLiteral("Writing the copy of ") + source + QStringLiteral(" failed"), out.errorString());

    std::error_code error;
    std::filesystem::rename(std::filesystem::path(part.path.toStdU16String()),
                            std::filesystem::path(destination.toStdU16String()), error);
    if (error)
        fail(QStringLiteral("Naming the copy ") + destination + QStringLiteral(" failed"), QString::fromStdString(error.message()));
    part.kept = true;
    if (!ticket.commit()) {
        // Cancelled while it was being named: a cancel that stops the copy leaves no file.
        QFile::remove(destination);
        throw CopyCancelled();
    }
}
} // namespace copy_files
} // namespace plumleaf
