#pragma once
#include "models/page_model.h"
#include <QWidget>

namespace plumleaf {
// Writes one page: the text panel and the media panel. Starts in edit mode when editMode is true.
class PageEditorScreen : public QWidget {
    Q_OBJECT
public:
    PageEditorScreen(PagePtr page, bool editMode, QWidget* parent = nullptr);
    ~PageEditorScreen() override;
};
} // namespace plumleaf
