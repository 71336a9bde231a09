#pragma once
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <memory>
#include <optional>

class Hunspell;

namespace plumleaf {

// One word of a text as the spell checker sees it: where it stands and how it is looked up
// (typographic apostrophes made plain).
struct SpellWord {
    int start = 0;
    int length = 0;
    QString word;
    bool operator==(const SpellWord&) const = default;
};

// The words of a line of writing: letters joined by inner apostrophes; hyphens and other marks
// part words; a run holding a digit ("3rd", "B52") is no word to check, nor is an over-long run.
QList<SpellWord> spellWords(QStringView text);

struct Dictionary {
    QString language;  // "en_US"
    QString affPath;
    QString dicPath;
};

// Languages whose .aff and .dic both lie in one of the folders; the first folder holding a
// language wins. Sorted by language.
QList<Dictionary> findDictionaries(const QStringList& folders);
// Where dictionaries are looked for: a "dictionaries" folder beside the program (how they ship on
// Windows), then the system's Hunspell folders.
QStringList defaultDictionaryFolders();
// "English (United States)" for "en_US"; the code itself for what the locale tables do not know.
QString languageLabel(const QString& language);

// One Hunspell dictionary. Not safe to share between threads: used by one at a time.
class SpellEngine {
public:
    // Null when the files are missing or do not read as a dictionary.
    static std::unique_ptr<SpellEngine> open(const Dictionary& dictionary);
    ~SpellEngine();
    bool isCorrect(const QString& word);
    QStringList suggest(const QString& word, int max);
    void add(const QString& word);

private:
    SpellEngine() = default;
    std::optional<std::string> encode(const QString& word) const;
    std::unique_ptr<Hunspell> m_hunspell;
    bool m_utf8 = true;  // else ISO 8859-1, the only other encoding the shipped dictionaries use
};

// The writer's own words ("Add to Dictionary"), one a line in UTF-8, in the app-data folder.
namespace personal_words {
QString defaultPath();
QStringList read(const QString& path);  // empty when absent or unreadable
// Replaces the file atomically. Throws FileError.
void write(const QString& path, const QStringList& words);
} // namespace personal_words

// The spell checker of the running program, for the language chosen in the settings. Answers
// come from a cache on the UI thread; words it does not know yet are checked on a worker thread
// of its own, and checked() tells when new answers are in. The dictionary is loaded off the UI
// thread too; until it is there (or when there is none) nothing is misspelt.
class SpellService : public QObject {
    Q_OBJECT
public:
    static SpellService& instance();
    ~SpellService() override;

    // True when a dictionary is loaded and words are checked.
    bool active() const { return bool(m_engine); }
    QString language() const { return m_language; }
    // The dictionaries found (known once the first load has looked).
    QList<Dictionary> dictionaries() const { return m_dictionaries; }

    // True: correct; false: misspelt; none: not known yet (ask with request()).
    std::optional<bool> known(const QString& word) const;
    void request(const QString& word);
    // Up to max suggestions, best first (worked out off the UI thread).
    QCoro::Task<QStringList> suggestions(QString word, int max = 5);
    // The word counts as correct from now on, and in later runs. False when the word list
    // could not be written (the word still counts for this run).
    QCoro::Task<bool> addToDictionary(QString word);
    // The word counts as correct until the program ends.
    void ignore(const QString& word);

    // Completes once the dictionary of the current language is loaded (or found missing) and
    // every requested word has an answer.
    QCoro::Task<void> settled();

    // Tests: where dictionaries and the word list are looked for; reloads.
    void setFoldersForTesting(const QStringList& folders, const QString& wordListPath);

signals:
    void checked();  // new answers are in the cache
    void reset();    // the language, dictionary or word list changed: any answer may differ
    void idle();     // loaded and nothing waiting

private:
    SpellService();
    void follow();  // loads the settings' language when it changed
    void load(const QString& language);
    void flush();
    bool busy() const { return m_loading || m_inFlight || !m_pending.isEmpty(); }

    QThreadPool m_pool;  // one thread: the engine is used by one job at a time, in order
    std::shared_ptr<SpellEngine> m_engine;
    QString m_language;
    bool m_loaded = false;  // a load for m_language has finished (or none was needed)
    QList<Dictionary> m_dictionaries;
    QStringList m_folders;
    QString m_wordListPath;
    QSet<QString> m_personal;
    QSet<QString> m_ignored;
    QHash<QString, bool> m_cache;
    QSet<QString> m_pending;
    bool m_inFlight = false;
    bool m_loading = false;
    bool m_flushQueued = false;
    int m_generation = 0;
};
} // namespace plumleaf
