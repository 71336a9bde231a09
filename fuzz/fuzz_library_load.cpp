// The whole start-up load from hostile stored data: the books key, the library copy and the
// settings text, through the real store and real files. Nothing may crash, and every stored text
// that the load does not take as it is must be kept byte for byte in a rescue file.
#include "main/app_main.h"
#include "services/book_service.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

using namespace plumleaf;

namespace {
const QString kBooks = QStringLiteral("plumleaf_books");
const QString kSettings = QStringLiteral("plumleaf_settings");
const QString kSaveLocation = QStringLiteral("plumleaf_save_location");

struct World {
    QTemporaryDir home;
    QString libraryFolder;
    QCoreApplication* app = nullptr;
};

World& world()
{
    static World* w = [] {
        auto* made = new World;
        qputenv("HOME", made->home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (made->home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (made->home.path() + QStringLiteral("/config")).toUtf8());
        static int argc = 1;
        static char name[] = "fuzz_library_load";
        static char* argv[] = {name, nullptr};
        made->app = new QCoreApplication(argc, argv);
        QDir().mkpath(made->home.path() + QStringLiteral("/Documents"));
        made->libraryFolder = made->home.path() + QStringLiteral("/Documents/plumleaf");
        PreferencesStore::setDatabasePathForTesting(made->home.path() + QStringLiteral("/data/prefs.sqlite3"));
        return made;
    }();
    return *w;
}

QList<QByteArray> rescued(const QString& folder)
{
    QList<QByteArray> out;
    for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.unreadable-*.json")}, QDir::Files)) {
        QFile f(info.filePath());
        if (f.open(QIODevice::ReadOnly))
            out.append(f.readAll());
    }
    return out;
}

[[noreturn]] void lost(const char* what, const QByteArray& bytes)
{
    std::fprintf(stderr, "fuzz_library_load: the %s text was neither used nor kept (%lld bytes)\n", what,
                 (long long)bytes.size());
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    FuzzedDataProvider input(data, size);
    const uint8_t present = input.ConsumeIntegral<uint8_t>();
    const std::string keyText = input.ConsumeRandomLengthString();
    const std::string copyText = input.ConsumeRandomLengthString();
    const std::string settingsText = input.ConsumeRemainingBytesAsString();

    // A clean slate: no keys, no files from the last input.
    for (const QString& key : {kBooks, kSettings, kSaveLocation})
        PreferencesStore::removeNow(key);
    QDir(w.libraryFolder).removeRecursively();
    QDir().mkpath(w.libraryFolder);
    PlumSettings::instance().resetForTesting();
    BookService::books().clear();

    const QString key = QString::fromUtf8(keyText.data(), qsizetype(keyText.size()));
    const QByteArray copy(copyText.data(), qsizetype(copyText.size()));
    const QString settings = QString::fromUtf8(settingsText.data(), qsizetype(settingsText.size()));
    if (present & 1)
        PreferencesStore::setNow(kBooks, key);
    if (present & 2) {
        QFile f(w.libraryFolder + QStringLiteral("/plumleaf_books.json"));
        if (f.open(QIODevice::WriteOnly))
            f.write(copy);
    }
    if (present & 4)
        PreferencesStore::setNow(kSettings, settings);

    QCoro::waitFor(loadStartupState());

    const QList<QByteArray> kept = rescued(w.libraryFolder);
    const std::optional<QString> keyAfter = PreferencesStore::getNow(kBooks);
    const bool keyUsedAsIs = keyAfter && *keyAfter == key;
    if ((present & 1) && !key.trimmed().isEmpty() && !keyUsedAsIs && !kept.contains(key.toUtf8()))
        lost("key", key.toUtf8());
    // The copy is read only when the key could not be used; then it is used or kept. It is read as
    // UTF-8 text, where a byte-order mark at the start is no part of the text.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString copyRead = decoder(copy);
    const bool copyBlank = !decoder.hasError() && copyRead.trimmed().isEmpty();
    if ((present & 2) && !copyBlank && !keyUsedAsIs && !(keyAfter && *keyAfter == copyRead) && !kept.contains(copy)
        && !kept.contains(copyRead.toUtf8()))
        lost("copy", copy);
    if ((present & 4) && !PlumSettings::instance().loadNotice().isEmpty() && !kept.contains(settings.toUtf8()))
        lost("settings", settings.toUtf8());
    return 0;
}
