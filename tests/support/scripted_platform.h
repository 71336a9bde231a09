#pragma once
// A platform seam that plays the user: each dialog call takes the next scripted answer
// (none = cancel) and records what it was asked.
#include "platform/platform_seam.h"
#include <QList>
#include <deque>

namespace plumleaf::test {

struct FileDialogCall {
    QString title, filterName;
    QStringList patterns;
};
struct SaveDialogCall {
    QString title, suggestedName, defaultSuffix;
};

class ScriptedPlatform : public PlatformSeam {
public:
    QString documents;  // empty: documents folder unavailable
    std::deque<std::optional<PickedFile>> fileAnswers;
    std::deque<std::optional<QUrl>> folderAnswers;
    std::deque<std::optional<QString>> saveAnswers;
    QList<FileDialogCall> fileCalls;
    QList<SaveDialogCall> saveCalls;
    int folderCalls = 0;

    QString documentsFolder() override { return documents; }

    QCoro::Task<std::optional<PickedFile>> chooseFile(QString title, QString filterName, QStringList patterns) override
    {
        fileCalls.append({title, filterName, patterns});
        co_return take(fileAnswers);
    }
    QCoro::Task<std::optional<QUrl>> chooseFolder() override
    {
        ++folderCalls;
        co_return take(folderAnswers);
    }
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString suggestedName, QString defaultSuffix) override
    {
        saveCalls.append({title, suggestedName, defaultSuffix});
        co_return take(saveAnswers);
    }

    // Installs a fresh scripted platform as the current seam and returns it.
    static ScriptedPlatform& install(const QString& documentsFolder)
    {
        auto seam = std::make_unique<ScriptedPlatform>();
        seam->documents = documentsFolder;
        ScriptedPlatform& ref = *seam;
        PlatformSeam::install(std::move(seam));
        return ref;
    }

private:
    template <typename T>
    static std::optional<T> take(std::deque<std::optional<T>>& answers)
    {
        if (answers.empty())
            return std::nullopt;
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
};
} // namespace plumleaf::test
