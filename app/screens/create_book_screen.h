#pragma once
#include <QCoro/QCoroTask>
#include <QWidget>

namespace plumleaf {
class ParchmentList;
class PlumButton;
class PlumTextField;

// The form that adds a book to the library; stays open (fields cleared) for the next one.
class CreateBookScreen : public QWidget {
    Q_OBJECT
public:
    explicit CreateBookScreen(QWidget* parent = nullptr);

    // Appends a book made from the fields and saves the library.
    QCoro::Task<void> createBook();

    PlumTextField* titleField() const { return m_title; }
    PlumTextField* authorField() const { return m_author; }
    PlumTextField* descriptionField() const { return m_description; }
    PlumButton* createButton() const { return m_create; }

private:
    void _message(const QString& text);
    PlumTextField* m_title;
    PlumTextField* m_author;
    PlumTextField* m_description;
    PlumButton* m_create;
};
} // namespace plumleaf
