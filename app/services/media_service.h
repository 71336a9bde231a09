#pragma once
#include "models/media_item.h"
#include "platform/platform_seam.h"
#include "services/copy_ticket.h"
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace plumleaf {
// Picks media files, keeps private copies of them and deletes those copies again.
class MediaService {
public:
    // Lets the user choose a file for `kind` and stores a copy. None when nothing was chosen or
    // the preferences store refused the fallback copy. Throws FileError when copying fails.
    static QCoro::Task<std::optional<MediaItem>> pick(QString kind);
    // pick in two steps, so a caller can show the copy: the file dialog, then the copy, which
    // `ticket` counts and can cancel (CopyCancelled; nothing is left then).
    static QCoro::Task<std::optional<PickedFile>> choose(QString kind);
    static QCoro::Task<std::optional<MediaItem>> keep(QString kind, PickedFile picked, CopyTicketPtr ticket);
    // Deletes the stored copy behind the item; never fails (a copy that cannot go stays).
    static QCoro::Task<void> deleteStored(MediaItem item);
    // The media folder, created when missing; none when it cannot be had.
    static QCoro::Task<std::optional<QString>> _folder();

    // The extensions the file dialog offers for a kind, lower case, without dots.
    static QStringList _extensions(const QString& kind);
    // The picked file's name with every slash and backslash replaced by "_".
    static QString _safeName(const QString& fileName);
    // A new media id: microseconds since the epoch, strictly increasing within this process.
    static QString _newId();

    // The file behind a file reference: the reference itself when a file is there, else a file of
    // the same stored name ("{id}-{name}") in the current media folder (references written on
    // another machine or on Windows). None when neither exists. Never creates folders.
    static std::optional<QString> _resolveFile(const QString& reference);
    // The current media folder when it exists, without creating it; empty otherwise.
    static QString _existingFolder();
};
} // namespace plumleaf
