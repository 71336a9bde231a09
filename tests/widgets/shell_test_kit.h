#pragma once
// Shared by the shell widget tests: a window with a screen stack, waiting helpers, and a sandbox
// for the preferences store and the documents folder.
#include "navigation/plum_route.h"
#include "scripted_platform.h"
#include "document/library_document.h"
#include "services/book_service.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include "widgets/message_line.h"
#include "widgets/plum_button.h"
#include "widgets/plum_prompt.h"
#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace plumleaf::test {

template <typename F>
bool waitUntil(F done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

inline PlumButton* buttonLabelled(QWidget* root, const QString& label)
{
    for (PlumButton* b : root->findChildren<PlumButton*>())
        if (b->label() == label && b->isVisibleTo(root))
            return b;
    return nullptr;
}

// A fresh store and documents folder per test; the library and settings start empty.
struct Sandbox {
    QTemporaryDir dir;
    ScriptedPlatform* platform;
    Sandbox()
    {
        PreferencesStore::setDatabasePathForTesting(dir.filePath(QStringLiteral("prefs.sqlite")));
        QDir().mkpath(dir.filePath(QStringLiteral("Documents")));
        platform = &ScriptedPlatform::install(dir.filePath(QStringLiteral("Documents")));
        LibraryDocument::instance().resetForTesting();
        PlumSettings::instance().resetForTesting();
        clearPlumMessagesForTesting();
    }
    ~Sandbox()
    {
        QCoro::waitFor(LibraryDocument::instance().flush());
        clearPlumMessagesForTesting();
        PreferencesStore::closeForTesting();
        PlatformSeam::install(nullptr);
    }
};

// A window whose screen stack holds `screen` at the bottom.
struct Stage {
    QWidget window;
    PlumScreenStack* stack;
    explicit Stage(QWidget* screen, QSize size = QSize(1280, 720))
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PlumScreenStack;
        layout->addWidget(stack);
        window.resize(size);
        stack->setRoot(screen);
        window.show();
        QApplication::processEvents();
    }
};
} // namespace plumleaf::test
