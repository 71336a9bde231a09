// The spell checker: which words it sees in a text, what Hunspell makes of them, the writer's
// own word list, and dictionaries that cannot be used.
#include "services/settings_service.h"
#include "services/spell_checker.h"
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace plumleaf;

namespace {
const QString kSystemDictionaries = QStringLiteral("/usr/share/hunspell");

Dictionary systemDictionary(const QString& language)
{
    for (const Dictionary& d : findDictionaries({kSystemDictionaries}))
        if (d.language == language)
            return d;
    ADD_FAILURE() << "no dictionary " << language.toStdString() << " in " << kSystemDictionaries.toStdString();
    return {};
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList wordsOf(const QList<SpellWord>& words)
{
    QStringList out;
    for (const SpellWord& w : words)
        out << w.word;
    return out;
}

// The service with the given language and folders, loaded.
SpellService& serviceFor(const QString& language, const QStringList& folders, const QString& wordList)
{
    PlumSettings::instance().spellLanguage = language;
    SpellService& service = SpellService::instance();
    service.setFoldersForTesting(folders, wordList);
    QCoro::waitFor(service.settled());
    return service;
}

// The service's answer for each word, asking the worker for those it does not know.
QList<bool> answers(SpellService& service, const QStringList& words)
{
    for (const QString& w : words)
        service.request(w);
    QCoro::waitFor(service.settled());
    QList<bool> out;
    for (const QString& w : words) {
        const std::optional<bool> known = service.known(w);
        EXPECT_TRUE(known.has_value()) << w.toStdString();
        out << known.value_or(true);
    }
    return out;
}
} // namespace

TEST(SpellWords, WordsOfAText)
{
    struct Case {
        const char* text;
        QStringList words;
    };
    const Case cases[] = {
        {"Hello, world!", {"Hello", "world"}},
        {"don't o'clock", {"don't", "o'clock"}},
        {"don\u2019t stop", {"don't", "stop"}},                   // typographic apostrophe looked up plain
        {"'quoted' and dogs' tails", {"quoted", "and", "dogs", "tails"}},
        {"well-known \u2014 half\u2013baked", {"well", "known", "half", "baked"}},
        {"3rd B52 1999 x2 and 4", {"and"}},                       // runs with digits are no words
        {"mail me@home.org or www.plum.example now", {"mail", "or", "now"}},
        {"na\u00efve caf\u00e9 \u00c9mile", {"na\u00efve", "caf\u00e9", "\u00c9mile"}},
        {"\u0416\u0443\u043a \u03b1\u03b2\u03b3", {"\u0416\u0443\u043a", "\u03b1\u03b2\u03b3"}},
        {"", {}},
        {" ' '' - ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wordsOf(spellWords(QString::fromUtf8(c.text))), c.words);
    }
    // Positions are those of the text as written (the apostrophe is one character either way).
    const QString text = QStringLiteral("Say \u201cdon\u2019t\u201d.");
    const QList<SpellWord> words = spellWords(text);
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(text.mid(words[1].start, words[1].length), QStringLiteral("don\u2019t"));
    EXPECT_EQ(spellWords(QString(61, QLatin1Char('a'))).size(), 0);  // too long to be a word
}

TEST(SpellEngine, CorrectAndMisspeltWords)
{
    std::unique_ptr<SpellEngine> us = SpellEngine::open(systemDictionary(QStringLiteral("en_US")));
    std::unique_ptr<SpellEngine> gb = SpellEngine::open(systemDictionary(QStringLiteral("en_GB")));
    ASSERT_TRUE(us && gb);
    struct Case {
        const char* word;
        bool us, gb;
    };
    const Case cases[] = {
        {"hello", true, true},   {"Hello", true, true},       {"HELLO", true, true},   {"hELLO", false, false},
        {"teh", false, false},   {"don't", true, true},       {"o'clock", true, true}, {"London", true, true},
        {"london", false, false}, {"color", true, false},     {"colour", false, true},
        {"wrld", false, false},  {"Plumleafy", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(us->isCorrect(QString::fromUtf8(c.word)), c.us);
        EXPECT_EQ(gb->isCorrect(QString::fromUtf8(c.word)), c.gb);
    }
    const QStringList suggestions = us->suggest(QStringLiteral("teh"), 5);
    EXPECT_TRUE(suggestions.contains(QStringLiteral("the"))) << suggestions.join(u',').toStdString();
    EXPECT_LE(suggestions.size(), 5);
    EXPECT_LE(us->suggest(QStringLiteral("teh"), 2).size(), 2);
}

TEST(SpellService, AddToDictionaryIsKeptAndReadAgain_IgnoreLastsTheRun)
{
    QTemporaryDir tmp;
    const QString list = tmp.filePath(QStringLiteral("data/spelling-words.txt"));
    SpellService& service = serviceFor(QStringLiteral("en_US"), {kSystemDictionaries}, list);
    ASSERT_TRUE(service.active());
    EXPECT_EQ(answers(service, {"Plumleafy", "PLUMLEAFY", "Zorblat", "garden"}), (QList<bool>{false, false, false, true}));

    EXPECT_TRUE(QCoro::waitFor(service.addToDictionary(QStringLiteral("Plumleafy"))));
    service.ignore(QStringLiteral("Zorblat"));
    // Other forms of an added word are Hunspell's to judge; an ignored word is only itself.
    EXPECT_EQ(answers(service, {"Plumleafy", "PLUMLEAFY", "Zorblat", "zorblat"}), (QList<bool>{true, true, true, false}));
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Plumleafy\n"));
    file.close();

    // A second word keeps the first; a new load (as at the next start) reads both.
    EXPECT_TRUE(QCoro::waitFor(service.addToDictionary(QStringLiteral("Quillborne"))));
    PlumSettings::instance().spellLanguage = QStringLiteral("en_GB");
    emit PlumSettings::instance().changed();
    QCoro::waitFor(service.settled());
    EXPECT_EQ(service.language(), QStringLiteral("en_GB"));
    EXPECT_EQ(answers(service, {"PLUMLEAFY", "Quillborne", "colour"}), (QList<bool>{true, true, true}));
    EXPECT_EQ(personal_words::read(list), (QStringList{"Plumleafy", "Quillborne"}));

    // A word list that cannot be written: the word counts for this run, and the caller knows.
    const QString blocked = tmp.filePath(QStringLiteral("blocked"));
    QDir().mkpath(blocked + QStringLiteral("/spelling-words.txt"));  // a folder where the file should be
    serviceFor(QStringLiteral("en_US"), {kSystemDictionaries}, blocked + QStringLiteral("/spelling-words.txt"));
    EXPECT_FALSE(QCoro::waitFor(service.addToDictionary(QStringLiteral("Frobnitzy"))));
    EXPECT_EQ(answers(service, {"Frobnitzy"}), QList<bool>{true});
}

TEST(SpellService, SuggestionsComeFromTheWorker)
{
    QTemporaryDir tmp;
    SpellService& service = serviceFor(QStringLiteral("en_US"), {kSystemDictionaries}, tmp.filePath(QStringLiteral("w.txt")));
    const QStringList s = QCoro::waitFor(service.suggestions(QStringLiteral("wrld")));
    EXPECT_TRUE(s.contains(QStringLiteral("world"))) << s.join(u',').toStdString();
    EXPECT_LE(s.size(), 5);
}

TEST(SpellService, UnusableDictionariesTurnCheckingOff)
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("dicts"));
    QDir().mkpath(folder);
    const QByteArray goodAff = "SET UTF-8\nTRY abc\n";
    QByteArray junk(4096, '\0');
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char((i * 131 + 7) % 256);
    struct Case {
        const char* language;
        QByteArray aff, dic;
    };
    const Case cases[] = {
        {"xa_JUNK", goodAff, junk},                          // binary word list
        {"xb_NOCOUNT", goodAff, "apple\npear\n"},            // no count line
        {"xc_EMPTY", goodAff, "10\n"},                       // a count and nothing else
        {"xd_BINAFF", junk, "2\napple\npear\n"},             // binary affix file
        {"xe_ENC", "SET KOI8-R\n", "2\napple\npear\n"},      // an encoding we cannot write
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.language);
        writeFile(folder + u'/' + name + QStringLiteral(".aff"), c.aff);
        writeFile(folder + u'/' + name + QStringLiteral(".dic"), c.dic);
    }
    // Sound fixture beside them: the same folder serves a usable language.
    writeFile(folder + QStringLiteral("/zz_OK.aff"), goodAff);
    writeFile(folder + QStringLiteral("/zz_OK.dic"), "2\napple\npear\n");
    writeFile(folder + QStringLiteral("/zy_NOAFF.dic"), "2\napple\npear\n");  // no affix file: not listed

    QStringList listed;
    for (const Dictionary& d : findDictionaries({folder, tmp.filePath(QStringLiteral("absent"))}))
        listed << d.language;
    EXPECT_FALSE(listed.contains(QStringLiteral("zy_NOAFF")));
    EXPECT_TRUE(listed.contains(QStringLiteral("zz_OK")));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        SpellService& service = serviceFor(QString::fromLatin1(c.language), {folder}, tmp.filePath(QStringLiteral("w.txt")));
        EXPECT_FALSE(service.active());
        EXPECT_EQ(service.known(QStringLiteral("qqqzzz")), true);  // nothing is misspelt
        EXPECT_TRUE(QCoro::waitFor(service.suggestions(QStringLiteral("qqqzzz"))).isEmpty());
    }
    for (const char* off : {"", "fr_FR"}) {  // checking off, and a language not installed
        SCOPED_TRACE(off);
        SpellService& service = serviceFor(QString::fromLatin1(off), {folder}, tmp.filePath(QStringLiteral("w.txt")));
        EXPECT_FALSE(service.active());
        EXPECT_EQ(service.dictionaries().size(), listed.size());
    }
    SpellService& ok = serviceFor(QStringLiteral("zz_OK"), {folder}, tmp.filePath(QStringLiteral("w.txt")));
    EXPECT_TRUE(ok.active());
    EXPECT_EQ(answers(ok, {"apple", "pears", "plum"}), (QList<bool>{true, false, false}));
}

TEST(SpellService, LanguageLabels)
{
    EXPECT_EQ(languageLabel(QStringLiteral("en_US")), QStringLiteral("English (United States)"));
    EXPECT_EQ(languageLabel(QStringLiteral("en_GB")), QStringLiteral("English (United Kingdom)"));
    EXPECT_EQ(languageLabel(QStringLiteral("de")), QStringLiteral("German"));
    EXPECT_EQ(languageLabel(QStringLiteral("zz_OK")), QStringLiteral("zz_OK"));
}
