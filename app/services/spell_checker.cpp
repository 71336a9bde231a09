#include "services/spell_checker.h"
#include "services/local_files_io.h"
#include "services/settings_service.h"
#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <hunspell.hxx>
#include <algorithm>

namespace plumleaf {
namespace {
constexpr int kMaxWordLength = 60;       // longer runs are no words (Hunspell stops at 100 bytes)
constexpr qsizetype kMaxCached = 200000;  // answers kept before the cache starts again

bool isApostrophe(char32_t c) { return c == U'\'' || c == U'\u2019' || c == U'\u02BC'; }
bool isLetter(char32_t c) { return QChar::isLetter(c) || QChar::isMark(c); }
bool isDigit(char32_t c) { return QChar::isNumber(c); }
// Marks that join a word to more text without a space: a web or mail address, a file name.
bool isJoiner(char32_t c) { return c == U'.' || c == U'@' || c == U'/' || c == U'\\' || c == U'_'; }

struct CodePoints {
    QStringView text;
    char32_t at(qsizetype i) const
    {
        if (i < 0 || i >= text.size())
            return 0;
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            return QChar::surrogateToUcs4(c, text[i + 1]);
        return c.unicode();
    }
    char32_t before(qsizetype i) const
    {
        if (i <= 0)
            return 0;
        if (text[i - 1].isLowSurrogate() && i >= 2 && text[i - 2].isHighSurrogate())
            return QChar::surrogateToUcs4(text[i - 2], text[i - 1]);
        return text[i - 1].unicode();
    }
    static int width(char32_t c) { return c > 0xFFFF ? 2 : 1; }
};
} // namespace

QList<SpellWord> spellWords(QStringView text)
{
    QList<SpellWord> out;
    const CodePoints cp{text};
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        char32_t c = cp.at(i);
        if (!isLetter(c) && !isDigit(c)) {
            i += CodePoints::width(c);
            continue;
        }
        const qsizetype start = i;
        bool digit = false;
        while (i < n) {
            c = cp.at(i);
            if (isLetter(c) || isDigit(c)) {
                digit = digit || isDigit(c);
                i += CodePoints::width(c);
            } else if (isApostrophe(c) && isLetter(cp.before(i)) && isLetter(cp.at(i + 1))) {
                i += 1;
            } else {
                break;
            }
        }
        const qsizetype length = i - start;
        const bool joinedBefore = isJoiner(cp.before(start)) && (isLetter(cp.before(start - 1)) || isDigit(cp.before(start - 1)));
        const bool joinedAfter = isJoiner(cp.at(i)) && (isLetter(cp.at(i + 1)) || isDigit(cp.at(i + 1)));
        if (digit || length > kMaxWordLength || joinedBefore || joinedAfter)
            continue;
        QString word = text.mid(start, length).toString();
        word.replace(QChar(0x2019), QLatin1Char('\'')).replace(QChar(0x02BC), QLatin1Char('\''));
        out.append(SpellWord{int(start), int(length), std::move(word)});
    }
    return out;
}

QList<Dictionary> findDictionaries(const QStringList& folders)
{
    QList<Dictionary> found;
    QSet<QString> seen;
    for (const QString& folder : folders) {
        const QDir dir(folder);
        if (folder.isEmpty() || !dir.exists())
            continue;
        const QFileInfoList dics = dir.entryInfoList({QStringLiteral("*.dic")}, QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo& dic : dics) {
            const QString language = dic.completeBaseName();
            const QString aff = dir.filePath(language + QStringLiteral(".aff"));
            // Hyphenation patterns share the suffix; they have no affix file.
            if (seen.contains(language) || !QFileInfo(aff).isReadable() || language.startsWith(QLatin1String("hyph_")))
                continue;
            seen.insert(language);
            found.append(Dictionary{language, aff, dic.absoluteFilePath()});
        }
    }
    std::sort(found.begin(), found.end(), [](const Dictionary& a, const Dictionary& b) { return a.language < b.language; });
    return found;
}

QStringList defaultDictionaryFolders()
{
    QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/dictionaries")};
#ifndef Q_OS_WIN
    for (const char* name : {"hunspell", "myspell", "myspell/dicts"})
        folders << QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QString::fromLatin1(name),
                                             QStandardPaths::LocateDirectory);
#endif
    folders.removeDuplicates();
    return folders;
}

QString languageLabel(const QString& language)
{
    const QLocale locale(language);
    if (locale.language() == QLocale::C)
        return language;
    QString label = QLocale::languageToString(locale.language());
    if (language.contains(QLatin1Char('_')) || language.contains(QLatin1Char('-')))
        label += QStringLiteral(" (%1)").arg(QLocale::territoryToString(locale.territory()));
    return label;
}

// ---------------------------------------------------------------------------------------------
namespace {
// Hunspell takes paths as bytes; on Windows a path in UTF-8 is read as such only behind the
// long-path prefix.
std::string hunspellPath(const QString& path)
{
#ifdef Q_OS_WIN
    return (QStringLiteral("\\\\?\\") + QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())).toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

// A word list begins with its count of entries; then one entry a line, flags after a slash.
std::optional<QStringList> firstEntries(const QString& dicPath, int count)
{
    QFile file(dicPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray first = file.readLine(64).trimmed();
    if (first.startsWith("\xEF\xBB\xBF"))
        first.remove(0, 3);
    bool ok = false;
    if (first.toLong(&ok) <= 0 || !ok)
        return std::nullopt;
    QStringList entries;
    while (entries.size() < count && !file.atEnd()) {
        const QByteArray line = file.readLine(256);
        if (line.contains('\0'))
            return std::nullopt;
        QByteArray word = line.trimmed();
        for (char stop : {'/', '\t', ' '}) {
            const qsizetype at = word.indexOf(stop);
            if (at >= 0)
                word.truncate(at);
        }
        if (!word.isEmpty())
            entries << QString::fromUtf8(word);
    }
    return entries;
}

bool looksLikeText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && !file.read(1 << 16).contains('\0');
}
} // namespace

std::unique_ptr<SpellEngine> SpellEngine::open(const Dictionary& dictionary)
{
    // Hunspell reads whatever it is given; what is plainly not a dictionary is not handed to it.
    const std::optional<QStringList> entries = firstEntries(dictionary.dicPath, 40);
    if (!entries || entries->isEmpty() || !looksLikeText(dictionary.affPath))
        return nullptr;
    std::unique_ptr<SpellEngine> engine(new SpellEngine);
    engine->m_hunspell = std::make_unique<Hunspell>(hunspellPath(dictionary.affPath).c_str(),
                                                   hunspellPath(dictionary.dicPath).c_str());
    const QString encoding = QString::fromStdString(engine->m_hunspell->get_dict_encoding()).toUpper();
    if (encoding == u"ISO8859-1" || encoding == u"ISO-8859-1")
        engine->m_utf8 = false;
    else if (encoding != u"UTF-8")
        return nullptr;
    // A dictionary that does not know its own first words was not read as one.
    const bool knowsItself = std::any_of(entries->begin(), entries->end(),
                                         [&](const QString& w) { return engine->isCorrect(w); });
    if (!knowsItself)
        return nullptr;
    return engine;
}

SpellEngine::~SpellEngine() = default;

std::optional<std::string> SpellEngine::encode(const QString& word) const
{
    if (m_utf8)
        return word.toStdString();
    for (QChar c : word)
        if (c.unicode() > 0xFF)
            return std::nullopt;
    return word.toLatin1().toStdString();
}

bool SpellEngine::isCorrect(const QString& word)
{
    const std::optional<std::string> bytes = encode(word);
    return bytes && m_hunspell->spell(*bytes);
}

QStringList SpellEngine::suggest(const QString& word, int max)
{
    QStringList out;
    const std::optional<std::string> bytes = encode(word);
    if (!bytes)
        return out;
    for (const std::string& s : m_hunspell->suggest(*bytes)) {
        if (out.size() >= max)
            break;
        out << (m_utf8 ? QString::fromStdString(s) : QString::fromLatin1(s.data(), qsizetype(s.size())));
    }
    return out;
}

void SpellEngine::add(const QString& word)
{
    if (const std::optional<std::string> bytes = encode(word))
        m_hunspell->add(*bytes);
}

// ---------------------------------------------------------------------------------------------
namespace personal_words {
QString defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/spelling-words.txt");
}

QStringList read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList words;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QString word = QString::fromUtf8(line).trimmed();
        if (!word.isEmpty() && !words.contains(word))
            words << word;
    }
    return words;
}

void write(const QString& path, const QStringList& words)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw FileError(QStringLiteral("Could not make the folder %1").arg(folder).toStdString());
    QSaveFile file(path);
    const QByteArray bytes = words.isEmpty() ? QByteArray() : (words.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileError(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()).toStdString());
}
} // namespace personal_words

// ---------------------------------------------------------------------------------------------
SpellService& SpellService::instance()
{
    // Made on first use and owned by the application object, so its worker ends before Qt does.
    static QPointer<SpellService> service;
    if (!service) {
        service = new SpellService;
        service->setParent(QCoreApplication::instance());
    }
    return *service;
}

SpellService::SpellService() : m_folders(defaultDictionaryFolders()), m_wordListPath(personal_words::defaultPath())
{
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
    connect(&PlumSettings::instance(), &PlumSettings::changed, this, &SpellService::follow);
    load(PlumSettings::instance().spellLanguage);
}

SpellService::~SpellService()
{
    ++m_generation;
    m_pool.waitForDone();
}

void SpellService::follow()
{
    if (PlumSettings::instance().spellLanguage != m_language)
        load(PlumSettings::instance().spellLanguage);
}

void SpellService::setFoldersForTesting(const QStringList& folders, const QString& wordListPath)
{
    m_folders = folders;
    m_wordListPath = wordListPath;
    m_ignored.clear();
    load(PlumSettings::instance().spellLanguage);
}

void SpellService::load(const QString& language)
{
    ++m_generation;
    m_language = language;
    m_engine.reset();
    m_cache.clear();
    m_pending.clear();
    m_inFlight = false;
    m_loading = true;
    emit reset();

    struct Loaded {
        QList<Dictionary> dictionaries;
        std::shared_ptr<SpellEngine> engine;
        QStringList words;
    };
    auto job = [folders = m_folders, path = m_wordListPath, language]() {
        Loaded loaded;
        loaded.dictionaries = findDictionaries(folders);
        for (const Dictionary& d : loaded.dictionaries)
            if (!language.isEmpty() && d.language == language)
                loaded.engine = SpellEngine::open(d);
        loaded.words = personal_words::read(path);
        if (loaded.engine)
            for (const QString& w : loaded.words)
                loaded.engine->add(w);
        return loaded;
    };
    QtConcurrent::run(&m_pool, std::move(job)).then(this, [this, generation = m_generation](const Loaded& loaded) {
        if (generation != m_generation)
            return;
        m_loading = false;
        m_dictionaries = loaded.dictionaries;
        m_engine = loaded.engine;
        m_personal = QSet<QString>(loaded.words.begin(), loaded.words.end());
        emit reset();
        flush();
    });
}

std::optional<bool> SpellService::known(const QString& word) const
{
    if (!m_engine || m_ignored.contains(word) || m_personal.contains(word))
        return true;
    const auto it = m_cache.constFind(word);
    if (it == m_cache.constEnd())
        return std::nullopt;
    return *it;
}

void SpellService::request(const QString& word)
{
    if (!m_engine || m_cache.contains(word) || m_pending.contains(word))
        return;
    m_pending.insert(word);
    if (m_flushQueued || m_inFlight)
        return;
    // Words asked for in one pass of the event loop go to the worker together.
    m_flushQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_flushQueued = false;
        flush();
    });
}

void SpellService::flush()
{
    if (m_inFlight)
        return;
    if (m_pending.isEmpty() || !m_engine) {
        m_pending.clear();
        if (!busy())
            emit idle();
        return;
    }
    const QStringList words(m_pending.begin(), m_pending.end());
    m_pending.clear();
    m_inFlight = true;
    auto job = [engine = m_engine, words]() {
        QList<bool> correct;
        correct.reserve(words.size());
        for (const QString& w : words)
            correct << engine->isCorrect(w);
        return correct;
    };
    QtConcurrent::run(&m_pool, std::move(job)).then(this, [this, words, generation = m_generation](const QList<bool>& correct) {
        if (generation != m_generation)
            return;
        m_inFlight = false;
        if (m_cache.size() + words.size() > kMaxCached)
            m_cache.clear();
        for (qsizetype i = 0; i < words.size(); ++i)
            m_cache.insert(words[i], correct[i]);
        emit checked();
        flush();
    });
}

QCoro::Task<QStringList> SpellService::suggestions(QString word, int max)
{
    if (!m_engine)
        co_return QStringList();
    auto job = [engine = m_engine, word, max]() { return engine->suggest(word, max); };
    co_return co_await QtConcurrent::run(&m_pool, std::move(job));
}

QCoro::Task<bool> SpellService::addToDictionary(QString word)
{
    m_personal.insert(word);
    // Only answers of "misspelt" can change: other forms of the word may now be correct.
    m_cache.removeIf([](const QHash<QString, bool>::iterator it) { return !it.value(); });
    QStringList words(m_personal.begin(), m_personal.end());
    words.sort();
    // The worker takes jobs in order: every check asked for after this sees the word added.
    auto job = [engine = m_engine, word, words, path = m_wordListPath]() {
        if (engine)
            engine->add(word);
        try {
            personal_words::write(path, words);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    };
    auto done = QtConcurrent::run(&m_pool, std::move(job));
    emit reset();
    const bool stored = co_await done;
    co_return stored;
}

void SpellService::ignore(const QString& word)
{
    m_ignored.insert(word);
    emit reset();
}

QCoro::Task<void> SpellService::settled()
{
    QPointer<SpellService> self(this);
    while (self && busy())
        co_await qCoro(this, &SpellService::idle);
}
} // namespace plumleaf
