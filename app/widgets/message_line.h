#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace plumleaf {
// Shows `text` at the bottom of the screen that holds `context` for four seconds; a message
// waits while another one is on screen.
void showPlumMessage(QWidget* context, const QString& text);
// The message now on screen (empty when none) and the queue behind it (tests).
QString currentPlumMessage();
QStringList pendingPlumMessages();
// Drops the message on screen and the queue (tests start each case with an empty line).
void clearPlumMessagesForTesting();
} // namespace plumleaf
