#pragma once
#include <nlohmann/json.hpp>
#include <QString>
#include <stdexcept>
#include <string>

namespace plumleaf {
using Json = nlohmann::ordered_json;

// Raised when a stored library or settings text has a value of the wrong kind under a key.
class JsonShapeError : public std::runtime_error {
public:
    JsonShapeError(const std::string& key, const std::string& what)
        : std::runtime_error("\"" + key + "\": " + what), m_key(key) {}
    const std::string& key() const { return m_key; }
private:
    std::string m_key;
};

inline std::string toUtf8(const QString& s) { const QByteArray b = s.toUtf8(); return {b.constData(), size_t(b.size())}; }
inline QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// A text field: missing or null gives `fallback`, a string gives its text, anything else is an error.
QString readText(const Json& object, const char* key, const QString& fallback = {});

// Stored texts are outside input: nesting deeper than this (a real library is six deep) is taken
// as unreadable rather than risking the stack in the recursive copies and walks of a document.
inline constexpr int kMaxJsonDepth = 512;

// The nesting of a SAX parse: enter() refuses (and remembers) a level past kMaxJsonDepth.
struct JsonDepth {
    int level = 0;
    bool tooDeep = false;

    bool enter()
    {
        if (++level <= kMaxJsonDepth)
            return true;
        tooDeep = true;
        return false;
    }
    void leave() { --level; }
};

// Parses a stored text that must be exactly one JSON value: nesting deeper than kMaxJsonDepth,
// a NUL byte (which the parser would take as the end of the text) or any bytes after the value
// make it unreadable. Throws nlohmann::json::exception or JsonShapeError.
Json parseStoredJson(const std::string& text);

// Compact RFC 8259 text, non-ASCII written as itself; invalid UTF-8 is replaced, never thrown on.
std::string dumpCompact(const Json& value);
} // namespace plumleaf
