// Reads a library text straight into records as the parser walks it: one pass over the bytes and
// no JSON document in between. What it accepts, the defaults and which error it names are those
// of reading the text into a document and then each record from its object: a later duplicate
// key wins, and an object's own fields are judged before the records it holds.
#include "book.h"
#include <exception>
#include <vector>

namespace plumleaf {
namespace {

enum class Kind { Book, Chapter, Page, Media };
constexpr int kListSlot = 4;
constexpr int kSkipSlot = -1;

struct Fields {
    const char* texts[4];
    int textCount;
    const char* list;  // the key of the records it holds (none for media)
};

const Fields& fieldsOf(Kind kind)
{
    static const Fields book{{"title", "description", "author", nullptr}, 3, "chapters"};
    static const Fields chapter{{"title", nullptr, nullptr, nullptr}, 1, "pages"};
    static const Fields page{{"title", "content", "notes", nullptr}, 3, "media"};
    static const Fields media{{"id", "kind", "path", "name"}, 4, nullptr};
    switch (kind) {
    case Kind::Book: return book;
    case Kind::Chapter: return chapter;
    case Kind::Page: return page;
    case Kind::Media: return media;
    }
    return media;
}

Kind childOf(Kind kind)
{
    return kind == Kind::Book ? Kind::Chapter : kind == Kind::Chapter ? Kind::Page : Kind::Media;
}

// A record being read, or an array of records (the library itself, a book's chapters, ...).
struct Frame {
    Kind kind = Kind::Book;  // of the record, or of the array's elements
    bool list = false;
    BookPtr book;
    ChapterPtr chapter;
    PagePtr page;
    MediaItem media;
    int slot = kSkipSlot;                    // where the value after the last key goes
    const char* wrongText[4] = {};           // the kind of value found where a text belongs
    const char* wrongList = nullptr;         // the kind of value found where the array belongs
    const char* notObject = nullptr;         // the first element of the array that is no object
    std::optional<JsonShapeError> childError;  // the first record of the array that is no record

    QString* text(int i)
    {
        switch (kind) {
        case Kind::Book: return i == 0 ? &book->title : i == 1 ? &book->description : &book->author;
        case Kind::Chapter: return &chapter->title;
        case Kind::Page: return i == 0 ? &page->title : i == 1 ? &page->content : &page->notes;
        case Kind::Media: return i == 0 ? &media.id : i == 1 ? &media.kind : i == 2 ? &media.path : &media.name;
        }
        return nullptr;
    }
    QString fallback(int i) const { return kind == Kind::Media && i == 1 ? QStringLiteral("image") : QString(); }
    void clearList()
    {
        if (kind == Kind::Book)
            book->chapters.clear();
        else if (kind == Kind::Chapter)
            chapter->pages.clear();
        else if (kind == Kind::Page)
            page->media.clear();
        wrongList = notObject = nullptr;
        childError.reset();
    }
    std::optional<JsonShapeError> error() const
    {
        const Fields& fields = fieldsOf(kind);
        for (int i = 0; i < fields.textCount; ++i)
            if (wrongText[i])
                return JsonShapeError(fields.texts[i], std::string("expected a string, found ") + wrongText[i]);
        if (wrongList)
            return JsonShapeError(fields.list, std::string("expected an array, found ") + wrongList);
        if (notObject)
            return JsonShapeError(fields.list, std::string("expected objects in the array, found ") + notObject);
        return childError;
    }
};

Frame record(Kind kind)
{
    Frame f;
    f.kind = kind;
    switch (kind) {
    case Kind::Book: f.book = std::make_shared<Book>(); break;
    case Kind::Chapter: f.chapter = std::make_shared<Chapter>(); break;
    case Kind::Page: f.page = std::make_shared<PageModel>(); break;
    case Kind::Media: f.media.kind = QStringLiteral("image"); break;
    }
    return f;
}

class LibraryReader {
public:
    using string_t = Json::string_t;

    // Set once the parse is over.
    std::exception_ptr syntaxError;
    JsonDepth depth;
    const char* topType = nullptr;  // the kind of the text's value when it is no array
    bool isArray = false;
    int count = 0;
    QList<BookPtr> books;
    std::optional<JsonShapeError> shapeError;

    bool null() { return scalar("null", nullptr); }
    bool boolean(bool) { return scalar("boolean", nullptr); }
    bool number_integer(Json::number_integer_t) { return scalar("number", nullptr); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar("number", nullptr); }
    bool number_float(Json::number_float_t, const string_t&) { return scalar("number", nullptr); }
    bool string(string_t& s) { return scalar("string", &s); }
    bool binary(Json::binary_t&) { return scalar("binary", nullptr); }

    bool key(string_t& k)
    {
        if (m_skip)
            return true;
        Frame& f = m_stack.back();
        const Fields& fields = fieldsOf(f.kind);
        f.slot = kSkipSlot;
        for (int i = 0; i < fields.textCount; ++i)
            if (k == fields.texts[i])
                f.slot = i;
        if (fields.list && k == fields.list)
            f.slot = kListSlot;
        return true;
    }

    bool start_object(std::size_t) { return depth.enter() && container("object"); }
    bool start_array(std::size_t) { return depth.enter() && container("array"); }

    bool end_object()
    {
        depth.leave();
        if (m_skip) {
            --m_skip;
            return true;
        }
        Frame done = std::move(m_stack.back());
        m_stack.pop_back();
        Frame& list = m_stack.back();
        if (std::optional<JsonShapeError> error = done.error()) {
            if (!list.childError)
                list.childError = std::move(error);
            return true;
        }
        if (m_stack.size() == 1) {
            books.append(std::move(done.book));
            return true;
        }
        Frame& owner = m_stack[m_stack.size() - 2];
        if (done.kind == Kind::Chapter)
            owner.book->chapters.append(std::move(done.chapter));
        else if (done.kind == Kind::Page)
            owner.chapter->pages.append(std::move(done.page));
        else
            owner.page->media.append(std::move(done.media));
        return true;
    }

    bool end_array()
    {
        depth.leave();
        if (m_skip) {
            --m_skip;
            return true;
        }
        Frame done = std::move(m_stack.back());
        m_stack.pop_back();
        if (m_stack.empty()) {
            shapeError = std::move(done.childError);
            return true;
        }
        Frame& owner = m_stack.back();
        owner.notObject = done.notObject;
        owner.childError = std::move(done.childError);
        return true;
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& ex)
    {
        syntaxError = std::make_exception_ptr(ex);
        return false;
    }

private:
    // An element of the library that is no object is an error in its place; an element of a
    // record's array that is no object is judged before any record of that array.
    void notAnObject(Frame& list, const char* type)
    {
        if (m_stack.size() == 1) {
            if (!list.childError)
                list.childError = JsonShapeError("books", std::string("expected an object, found ") + type);
        } else if (!list.notObject) {
            list.notObject = type;
        }
    }

    bool scalar(const char* type, const string_t* s)
    {
        if (m_skip)
            return true;
        if (m_stack.empty()) {
            topType = type;
            return true;
        }
        Frame& f = m_stack.back();
        if (f.list) {
            if (m_stack.size() == 1)
                ++count;
            notAnObject(f, type);
            return true;
        }
        const int slot = std::exchange(f.slot, kSkipSlot);
        if (slot == kListSlot) {
            f.clearList();
            if (type != std::string_view("null"))
                f.wrongList = type;
        } else if (slot != kSkipSlot) {
            f.wrongText[slot] = nullptr;
            if (s)
                *f.text(slot) = QString::fromUtf8(s->data(), qsizetype(s->size()));
            else if (type == std::string_view("null"))
                *f.text(slot) = f.fallback(slot);
            else
                f.wrongText[slot] = type;
        }
        return true;
    }

    bool container(const char* type)
    {
        if (m_skip) {
            ++m_skip;
            return true;
        }
        const bool array = type == std::string_view("array");
        if (m_stack.empty()) {
            if (!array) {
                topType = type;
                m_skip = 1;
                return true;
            }
            isArray = true;
            Frame library;
            library.kind = Kind::Book;
            library.list = true;
            m_stack.push_back(std::move(library));
            return true;
        }
        Frame& f = m_stack.back();
        if (f.list) {
            if (m_stack.size() == 1)
                ++count;
            if (array) {
                notAnObject(f, type);
                m_skip = 1;
            } else {
                m_stack.push_back(record(f.kind));
            }
            return true;
        }
        const int slot = std::exchange(f.slot, kSkipSlot);
        if (slot == kListSlot) {
            f.clearList();
            if (array) {
                Frame list;
                list.kind = childOf(f.kind);
                list.list = true;
                m_stack.push_back(std::move(list));
                return true;
            }
            f.wrongList = type;
        } else if (slot != kSkipSlot) {
            f.wrongText[slot] = type;
        }
        m_skip = 1;
        return true;
    }

    std::vector<Frame> m_stack;
    int m_skip = 0;  // depth inside a value that is read past
};

// Parses the whole text; afterwards the reader holds what it found.
void run(std::string_view text, LibraryReader& reader)
{
    if (text.find('\0') != std::string_view::npos)
        throw JsonShapeError("text", "holds a NUL byte");
    // Strict: anything but white space after the value is an error.
    const bool complete = Json::sax_parse(text.data(), text.data() + text.size(), &reader,
                                          nlohmann::json::input_format_t::json, true);
    if (reader.syntaxError)
        std::rethrow_exception(reader.syntaxError);
    if (reader.depth.tooDeep)
        throw JsonShapeError("text", "nested too deeply");
    if (!complete)
        throw JsonShapeError("text", "is not one complete JSON value");
}
} // namespace

QList<BookPtr> decodeLibrary(std::string_view text)
{
    LibraryReader reader;
    run(text, reader);
    if (!reader.isArray)
        throw JsonShapeError("library", std::string("expected an array, found ") + reader.topType);
    if (reader.shapeError)
        throw *reader.shapeError;
    return std::move(reader.books);
}

LibraryRead readLibrary(std::string_view text)
{
    LibraryRead read;
    LibraryReader reader;
    try {
        run(text, reader);
    } catch (const std::exception&) {
        return read;
    }
    if (!reader.isArray)
        return read;
    read.count = reader.count;
    if (!reader.shapeError)
        read.books = std::move(reader.books);
    return read;
}
} // namespace plumleaf
