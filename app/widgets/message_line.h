#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace plumleaf {
// Shows `text` at the bottom of the screen that holds `context` for four seconds; a message
// waits while another one is on screen.
void showPlumMessage(QWidget* context, const QString& text);
// The same with a button on the line (e.g. "Undo") that runs `action` and ends the message; the
// button is there only while the message is shown.
void showPlumMessage(QWidget* context, const QString& text, const QString& actionLabel, std::function<void()> action);
// The message now on screen (empty when none) and the queue behind it (tests).
QString currentPlumMessage();
QStringList pendingPlumMessages();
// Drops the message on screen and the queue (tests start each case with an empty line).
void clearPlumMessagesForTesting();
} // namespace plumleaf
