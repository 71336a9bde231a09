#include "book.h"
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace plumleaf {

QString readText(const Json& object, const char* key, const QString& fallback)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    if (!it->is_string())
        throw JsonShapeError(key, std::string("expected a string, found ") + it->type_name());
    return fromUtf8(it->get_ref<const std::string&>());
}

namespace {
// Builds the document like Json::parse, but gives up past kMaxJsonDepth levels.
class DepthLimitedDomSax {
public:
    explicit DepthLimitedDomSax(Json& result) : m_dom(result) {}
    JsonDepth depth;

    bool null() { return m_dom.null(); }
    bool boolean(bool v) { return m_dom.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return m_dom.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return m_dom.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) { return m_dom.number_float(v, s); }
    bool string(Json::string_t& v) { return m_dom.string(v); }
    bool binary(Json::binary_t& v) { return m_dom.binary(v); }
    bool start_object(std::size_t n) { return depth.enter() && m_dom.start_object(n); }
    bool key(Json::string_t& v) { return m_dom.key(v); }
    bool end_object() { depth.leave(); return m_dom.end_object(); }
    bool start_array(std::size_t n) { return depth.enter() && m_dom.start_array(n); }
    bool end_array() { depth.leave(); return m_dom.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& ex)
    {
        return m_dom.parse_error(position, token, ex);
    }

private:
    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
};
} // namespace

Json parseStoredJson(const std::string& text)
{
    if (text.find('\0') != std::string::npos)
        throw JsonShapeError("text", "holds a NUL byte");
    Json result;
    DepthLimitedDomSax sax(result);
    // Strict: anything but white space after the value is an error.
    const bool complete = Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json, true);
    if (sax.depth.tooDeep)
        throw JsonShapeError("text", "nested too deeply");
    if (!complete)
        throw JsonShapeError("text", "is not one complete JSON value");
    return result;
}

std::string dumpCompact(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json MediaItem::toJson() const
{
    return Json{{"id", toUtf8(id)}, {"kind", toUtf8(kind)}, {"path", toUtf8(path)}, {"name", toUtf8(name)}};
}

Json PageModel::toJson() const
{
    Json list = Json::array();
    for (const MediaItem& m : media)
        list.push_back(m.toJson());
    return Json{{"title", toUtf8(title)}, {"content", toUtf8(content)}, {"notes", toUtf8(notes)}, {"media", std::move(list)}};
}

Json Chapter::toJson() const
{
    Json list = Json::array();
    for (const PagePtr& p : pages)
        list.push_back(p->toJson());
    return Json{{"title", toUtf8(title)}, {"pages", std::move(list)}};
}

Json Book::toJson() const
{
    Json list = Json::array();
    for (const ChapterPtr& c : chapters)
        list.push_back(c->toJson());
    return Json{{"title", toUtf8(title)}, {"description", toUtf8(description)}, {"author", toUtf8(author)},
                {"chapters", std::move(list)}};
}

// The library text is written straight from the records rather than through a JSON document:
// the same bytes as dumpCompact() of the toJson() objects, in a fraction of the time and memory.
namespace {
// Whether any of the eight bytes is one that JSON escapes: a control character, '"' or '\\'.
// (The tests of a zero byte and of one below 0x20 are exact, whatever the other bytes are.)
constexpr bool escapesAny(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    constexpr auto hasZero = [](std::uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
    const bool control = ((word - ones * 0x20) & ~word & highs) != 0;
    return control || hasZero(word ^ (ones * '"')) || hasZero(word ^ (ones * '\\'));
}

// The first byte in [p, end) that JSON escapes, or end; most text has none, so it is looked at
// eight bytes at a time.
const char* firstToEscape(const char* p, const char* end)
{
    for (std::uint64_t word; end - p >= 8; p += 8) {
        std::memcpy(&word, p, 8);
        if (escapesAny(word))
            break;
    }
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\')
            return p;
    }
    return end;
}

// Out is std::string or QByteArray: the text is made in the buffer its user keeps.
template <typename Out>
class LibraryWriter {
public:
    Out out;

    void text(const char* key, const QString& value, bool first = false)
    {
        keyPrefix(key, first);
        out += '"';
        const QByteArray utf8 = value.toUtf8();
        const char* run = utf8.constData();
        const char* const end = run + utf8.size();
        for (const char* p = firstToEscape(run, end); p != end; p = firstToEscape(p + 1, end)) {
            const auto c = static_cast<unsigned char>(*p);
            out.append(run, p - run);
            run = p + 1;
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static const char hex[] = "0123456789abcdef";
                const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(escape, sizeof escape);
            }
            }
        }
        out.append(run, end - run);
        out += '"';
    }
    void keyPrefix(const char* key, bool first)
    {
        if (!first)
            out += ',';
        out += '"';
        out += key;
        out += "\":";
    }

    void media(const MediaItem& m)
    {
        out += '{';
        text("id", m.id, true);
        text("kind", m.kind);
        text("path", m.path);
        text("name", m.name);
        out += '}';
    }
    void page(const PageModel& p)
    {
        out += '{';
        text("title", p.title, true);
        text("content", p.content);
        text("notes", p.notes);
        keyPrefix("media", false);
        list(p.media, [this](const MediaItem& m) { media(m); });
        out += '}';
    }
    void chapter(const Chapter& c)
    {
        out += '{';
        text("title", c.title, true);
        keyPrefix("pages", false);
        list(c.pages, [this](const PagePtr& p) { page(*p); });
        out += '}';
    }
    void book(const Book& b)
    {
        out += '{';
        text("title", b.title, true);
        text("description", b.description);
        text("author", b.author);
        keyPrefix("chapters", false);
        list(b.chapters, [this](const ChapterPtr& c) { chapter(*c); });
        out += '}';
    }
    template <typename T, typename Fn>
    void list(const QList<T>& items, Fn each)
    {
        out += '[';
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i)
                out += ',';
            each(items[i]);
        }
        out += ']';
    }
};

// Roughly the size of a book's text, so that the library is made in one allocation rather than
// grown (and copied) a dozen times; text that is not ASCII only makes it grow once more.
size_t estimatedSize(const Book& b)
{
    constexpr size_t kKeys = 64;  // keys, quotes and brackets of one record
    size_t size = kKeys + size_t(b.title.size() + b.description.size() + b.author.size());
    for (const ChapterPtr& c : b.chapters) {
        size += kKeys + size_t(c->title.size());
        for (const PagePtr& p : c->pages) {
            size += kKeys + size_t(p->title.size() + p->content.size() + p->notes.size());
            for (const MediaItem& m : p->media)
                size += kKeys + size_t(m.id.size() + m.kind.size() + m.path.size() + m.name.size());
        }
    }
    return size + size / 16;
}

// The books [first, last) as elements of the library's array, comma-separated.
template <typename Out>
void writeBooks(LibraryWriter<Out>& writer, const QList<BookPtr>& books, qsizetype first, qsizetype last)
{
    for (qsizetype i = first; i < last; ++i) {
        if (i > first)
            writer.out += ',';
        writer.book(*books[i]);
    }
}

template <typename Out>
Out encode(const QList<BookPtr>& books)
{
    std::vector<size_t> sizes;
    sizes.reserve(size_t(books.size()));
    size_t total = 2;
    for (const BookPtr& b : books)
        total += sizes.emplace_back(estimatedSize(*b));
    // A large library is written in two halves at the same time, the second on a thread of its
    // own, and then joined: copying half the text costs less than writing it.
    constexpr size_t kHalvesFrom = 2 << 20;
    qsizetype split = books.size();
    if (total >= kHalvesFrom && books.size() > 1 && std::thread::hardware_concurrency() > 1) {
        size_t head = 0;
        for (split = 0; split < books.size() - 1 && head < total / 2; ++split)
            head += sizes[size_t(split)];
    }
    std::future<Out> tail;
    if (split < books.size()) {
        tail = std::async(std::launch::async, [&books, split, room = total / 2] {
            LibraryWriter<Out> writer;
            writer.out.reserve(decltype(writer.out.size())(room));
            writeBooks(writer, books, split, books.size());
            return std::move(writer.out);
        });
    }
    LibraryWriter<Out> writer;
    writer.out.reserve(decltype(writer.out.size())(total));
    writer.out += '[';
    writeBooks(writer, books, 0, split);
    if (tail.valid()) {
        writer.out += ',';
        writer.out += tail.get();
    }
    writer.out += ']';
    return std::move(writer.out);
}
} // namespace

std::string encodeLibrary(const QList<BookPtr>& books)
{
    return encode<std::string>(books);
}

QByteArray encodeLibraryUtf8(const QList<BookPtr>& books)
{
    return encode<QByteArray>(books);
}
} // namespace plumleaf
