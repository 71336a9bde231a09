#pragma once
#include "models/page_model.h"
#include "services/copy_ticket.h"
#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QTextEdit;

namespace plumleaf {
class MediaBlock;
class PlumProgress;
class SpellHighlighter;
class ParchmentList;

// Writes one page: the text panel and the media panel. Starts in edit mode when editMode is true.
// The writing is a working copy that goes into the page on "Save Page" and whenever the screen
// closes; media changes go into the page at once.
class PageEditorScreen : public QWidget {
    Q_OBJECT
public:
    PageEditorScreen(PagePtr page, bool editMode, QWidget* parent = nullptr);
    ~PageEditorScreen() override;

    QCoro::Task<void> saveContent();
    QCoro::Task<void> chooseMedia();
    QCoro::Task<void> addMedia(QString kind);
    QCoro::Task<void> removeMedia(int position);
    static int _mediaRank(const QString& kind);

    bool readOnly() const { return m_readOnly; }
    QString workingCopy() const { return m_working; }
    ParchmentList* textPanel() const { return m_textPanel; }
    ParchmentList* mediaPanel() const { return m_mediaPanel; }
    QTextEdit* writing() const { return m_writing; }  // the editor, or the read-only text in view mode
    QList<MediaBlock*> mediaBlocks() const;            // in the order shown
    QDialog* mediaChoiceDialog() const { return m_choice; }  // while it is open
    SpellHighlighter* spelling() const { return m_spelling; }  // in edit mode
    QLabel* countsLine() const { return m_counts; }  // the writing's words and characters
    // Selects that stretch of the writing (positions in the page's text) and brings it into view
    // with the focus on the writing; also when called before the screen is shown.
    void showMatch(int start, int length);
    PlumProgress* copyProgress() const;  // while a picked file is copied

private:
    void redraw();
    void redrawText();
    void redrawMedia();
    void switchMode();
    void back();
    void commitWriting();  // working copy into the page (through the document, which saves)
    void keepWriting();    // the same, once, when the screen closes
    void recount();
    void applyMatch();

protected:
    void showEvent(QShowEvent* event) override;

private:

    PagePtr m_page;
    bool m_readOnly;
    QString m_working;
    QString m_committed;  // the page's text as this screen last gave or took it
    bool m_closed = false;
    ParchmentList* m_textPanel;
    ParchmentList* m_mediaPanel;
    QTextEdit* m_writing = nullptr;
    QLabel* m_counts = nullptr;
    std::optional<std::pair<int, int>> m_match;  // start and length, until shown
    SpellHighlighter* m_spelling = nullptr;
    QList<MediaBlock*> m_blocks;
    QPointer<QDialog> m_choice;
    CopyTicketPtr m_copy;  // the picked file being copied, if any
    QPointer<PlumProgress> m_progress;
};
} // namespace plumleaf
