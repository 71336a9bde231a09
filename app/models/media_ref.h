#pragma once
#include <QString>

namespace plumleaf {
// A media reference as a `MediaItem` stores it in `path`: either a file path, or "prefs:" and a
// media id for bytes kept in the preferences store. The one place that reads and writes that form.
class MediaRef {
public:
    static MediaRef file(QString path) { return MediaRef(false, std::move(path)); }
    static MediaRef stored(QString id) { return MediaRef(true, std::move(id)); }
    static MediaRef parse(const QString& reference);

    bool isStored() const { return m_stored; }
    // The file path; empty for a stored reference.
    QString filePath() const { return m_stored ? QString() : m_value; }
    // The media id of a stored reference; empty for a file.
    QString storedId() const { return m_stored ? m_value : QString(); }
    QString toString() const;

    bool operator==(const MediaRef&) const = default;

private:
    MediaRef(bool stored, QString value) : m_stored(stored), m_value(std::move(value)) {}
    bool m_stored;
    QString m_value;
};
} // namespace plumleaf
