#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class QWidget;

namespace plumleaf {
// One-line text prompt over the calling screen. "Save": the trimmed text (may be empty);
// "Cancel" or a click outside: none.
QCoro::Task<std::optional<QString>> askForText(QWidget* context, QString label, QString title, QString initial = {});
// Confirmation with "Cancel" and "Delete"; true only for "Delete".
QCoro::Task<bool> confirmPlumAction(QWidget* context, QString message, QString title);
// The dialog open now (the barrier widget, objectName "plumPrompt"), or null. Tests answer it by
// clicking its PlumButtons, typing into its PlumTextField, or clicking the barrier outside the card.
QWidget* openPlumPrompt();
} // namespace plumleaf
