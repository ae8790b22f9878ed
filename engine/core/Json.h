#pragma once
// The engine's JSON: a tree value with ordered members, a strict parser, one compact writer,
// and records mapped onto JSON objects by member name.
//
// Every JSON text of the client goes through here: server configuration, manifests, SDK
// callback envelopes, tracking records, preference files. Parsing is strict (RFC 8259, UTF-8,
// one value, nesting at most 512 deep) and every failure is a DecodeError that says where
// (line, column, byte) and what is wrong. Numbers keep the text they were written with, so
// "1.50" is written back as "1.50". The writer is compact and pure ASCII: everything outside
// printable ASCII is a \uXXXX escape with upper-case hex digits.
//
// This is not a general document store: there is no pointer syntax, no schema, no comments,
// no NaN. Values are plain C++ values (copyable, movable, no sharing); functions here keep
// no state, so any thread may use them on its own values.
//
// A record declares its fields once, in any header, and is then read and written by name:
//
//   struct AssetsBundleMD5 { std::string key; std::string value; };
//   template <> struct Engine::Json::Fields<AssetsBundleMD5> {
//       static constexpr auto List = std::make_tuple(Field("key", &AssetsBundleMD5::key),
//                                                    Field("value", &AssetsBundleMD5::value));
//   };
//   auto entry = Engine::Json::ReadRecord<AssetsBundleMD5>(R"({"key":"a","value":"1"})");
//   std::string text = Engine::Json::WriteRecord(entry);
//
// Field types: std::string, bool, any integer type, float, double, std::optional<X>,
// std::vector<X>, other records, and Value (any JSON, kept as a tree). Reading a record from
// text maps the parser's events straight into the record; no tree is built.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace Engine::Json {

// Deeper nesting of arrays and objects is refused by the parser, so that hostile input cannot
// exhaust the stack of the parser or of the code walking the tree afterwards.
inline constexpr size_t MaxDepth = 512;

enum class Type { Null, Bool, Number, String, Array, Object };

// "null", "a boolean", "a number", "a string", "an array", "an object": for messages.
std::string_view TypeName(Type type);

// Malformed text, or JSON of another shape than the reader asked for. Errors from parsing
// text carry the position of the fault; errors from reading a tree (AsString on a number,
// a record read from a Value) have no position.
class DecodeError : public std::runtime_error {
public:
    // A fault without a place in a text.
    explicit DecodeError(std::string reason);
    // A fault in a text. `offset` counts bytes from the start of the text (0-based); line and
    // column count from 1, the column in characters.
    DecodeError(std::string reason, size_t offset, size_t line, size_t column);

    // What is wrong, without the position: "missing a comma or '}' after an object member".
    const std::string& Reason() const noexcept { return _reason; }
    bool HasPosition() const noexcept { return _line != 0; }
    size_t Offset() const noexcept { return _offset; }
    size_t Line() const noexcept { return _line; }
    size_t Column() const noexcept { return _column; }

private:
    std::string _reason;
    size_t _offset = 0;
    size_t _line = 0;
    size_t _column = 0;
};

struct Member;

namespace Detail {
template <class T>
struct Slot;
}  // namespace Detail

// A JSON value. The default value is null. Accessors of the wrong type throw DecodeError
// naming the expected and the found type. The references that Push, Add and Set return stay
// valid until that array or object changes again.
class Value {
public:
    // Defined in JsonValue.cpp, where Member is complete (clang instantiates the variant's members
    // eagerly).
    Value() noexcept;
    ~Value();
    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;

    static Value Null() { return Value(); }
    static Value Bool(bool value);
    // Numbers get the shortest text that reads back as the same number (std::to_chars).
    // NaN and infinities have no JSON text: std::invalid_argument.
    static Value Number(std::int64_t number);
    static Value Number(std::uint64_t number);
    static Value Number(double number);
    static Value Number(float number);
    template <std::integral I>
    requires(!std::same_as<I, bool>) static Value Number(I number) {
        if constexpr (std::is_signed_v<I>) {
            return Number(static_cast<std::int64_t>(number));
        } else {
            return Number(static_cast<std::uint64_t>(number));
        }
    }
    // A number with exactly this text ("1.50"); DecodeError unless it is a JSON number.
    static Value NumberFromText(std::string_view text);
    static Value String(std::string text);
    static Value Array();
    static Value Object();

    Type type() const { return static_cast<Type>(_data.index()); }
    bool IsNull() const { return type() == Type::Null; }
    bool IsBool() const { return type() == Type::Bool; }
    bool IsNumber() const { return type() == Type::Number; }
    bool IsString() const { return type() == Type::String; }
    bool IsArray() const { return type() == Type::Array; }
    bool IsObject() const { return type() == Type::Object; }

    bool AsBool() const;
    const std::string& AsString() const;
    // Integers must be exact: "3", "-0", "3.0" and "3e2" are integers, "3.5" is not; values
    // outside the range of int64_t throw.
    std::int64_t AsInt64() const;
    // Numbers beyond the range of double throw; numbers too small for it read as zero.
    double AsDouble() const;
    // The number's text as written in the document or made by Number().
    const std::string& NumberText() const;

    const std::vector<Value>& Items() const;
    std::vector<Value>& Items();
    Value& Push(Value item);

    // Members in document order; duplicate names are kept as they come.
    const std::vector<Member>& Members() const;
    std::vector<Member>& Members();
    // The first member of that name, or nullptr.
    const Value* Find(std::string_view name) const;
    Value* Find(std::string_view name);
    // Appends a member, even when one of that name exists.
    Value& Add(std::string name, Value value);
    // Replaces the first member of that name, or appends one.
    Value& Set(std::string name, Value value);

    // True when this value or any value inside it is an object with two members of the same
    // name. Readers of files where that would be ambiguous refuse such files.
    bool HasDuplicateMembers() const;
    // The first member, in document order, whose name an earlier member of the same object
    // already has, as a JSON pointer ("/limits/0/retry"), or nullopt when there is none. For a
    // message that tells the author which member to remove.
    std::optional<std::string> FirstDuplicateMember() const;

    // Same type and content; numbers compare by text, objects by members in order.
    friend bool operator==(const Value& a, const Value& b);

private:
    // The text of a number, kept apart from strings so that the variant's index is the Type.
    struct Numeral {
        std::string text;
    };
    // Builds trees from parser events, whose number text is already checked.
    template <class T>
    friend struct Detail::Slot;

    std::variant<std::monostate, bool, Numeral, std::string, std::vector<Value>,
                 std::vector<Member>>
        _data;
};

struct Member {
    std::string name;
    Value value;
};

// Parses one JSON value from UTF-8 text. A leading UTF-8 byte order mark is skipped. Throws
// DecodeError for anything else than exactly one well-formed value (surrounding whitespace
// allowed), for invalid UTF-8, and for nesting deeper than MaxDepth.
Value Parse(std::string_view text);

// Compact JSON text, members in order, pure ASCII. Bytes of strings that are not valid UTF-8
// are written as \uFFFD, one per bad byte.
std::string Write(const Value& value);

// The text of a member: the content of a string member or the text of a number member as
// written. nullopt when `object` is not an object, or the member is absent, null or of
// another type.
std::optional<std::string> MemberText(const Value& object, std::string_view name);

// ---------------------------------------------------------------------------------------------
// Records

// When a field is written: always (an empty optional as null), or — for an optional that a
// format adds to records that readers already know without it — only when it holds a value, so
// that records without it keep the text they always had.
enum class Written { Always, WhenSet };

// One field of a record: its JSON member name and the data member it maps to.
template <class Record, class M>
struct Field {
    constexpr Field(std::string_view fieldName, M Record::*fieldMember,
                    Written fieldWritten = Written::Always)
        : name(fieldName), member(fieldMember), written(fieldWritten) {}
    std::string_view name;
    M Record::*member;
    Written written;
};

// Specialise for a record type with `static constexpr auto List = std::make_tuple(Field(...),
// ...)`, fields in the order they are written.
template <class T>
struct Fields {};

// Reading a record starts from a default-constructed T. Members that name no field are
// ignored; absent members keep the field's default, and so does a JSON null, except that null
// empties an optional and is kept by a Value field. An array replaces a vector's default
// content. Of repeated members the first counts, as with Value::Find. A member of the wrong
// type, or a number that is not exact or does not fit the field, is a DecodeError whose reason
// names the member's path: "AssetsBundleMD5List[3].key: expected a string, found a number".
// T may also be any other field type ("[1,2]" as std::vector<int>); a document of just null
// is refused unless T takes null (optional, Value).
template <class T>
T ReadRecord(std::string_view text);
template <class T>
T ReadRecord(const Value& value);
// Fields are written in declaration order, an empty optional as null (or not at all, for a
// field declared Written::WhenSet). WriteRecord(r) is the
// same text as Write(ToValue(r)).
template <class T>
Value ToValue(const T& record);
template <class T>
std::string WriteRecord(const T& record);

// ---------------------------------------------------------------------------------------------
// Implementation. Every path is a source of events (text, a tree, a record) feeding a sink (a
// record or tree being filled, or the writer), so each conversion rule exists once.
namespace Detail {

template <class T>
inline constexpr bool IsOptional = false;
template <class X>
inline constexpr bool IsOptional<std::optional<X>> = true;

template <class T>
concept Record = requires {
    Fields<T>::List;
};

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Null() = 0;
    virtual void Bool(bool value) = 0;
    virtual void Number(std::string_view text) = 0;
    virtual void String(std::string_view text) = 0;
    virtual void StartObject() = 0;
    virtual void Key(std::string_view name) = 0;
    virtual void EndObject() = 0;
    virtual void StartArray() = 0;
    virtual void EndArray() = 0;
    // Forgets every event so far: the text parser reads a text a second time when it holds
    // numbers beyond the range of double.
    virtual void Reset() = 0;
};

// One value event. For Type::Array and Type::Object it is the start of the container.
struct Event {
    Type type;
    bool boolean = false;
    std::string_view text;
};

class RecordReader;
// Takes one value event into a slot of a known type.
using AcceptFn = void (*)(RecordReader& reader, void* slot, const Event& event);

struct FieldEntry {
    std::string_view name;
    AcceptFn accept;  // slot = the record
};

struct RecordTable {
    const FieldEntry* fields;
    size_t count;
};

// Fills one value of any supported type (a record, a vector, a tree) from events. The stack
// of open containers holds raw pointers into the value being filled: a container only grows
// while it is the innermost open one, so the pointers to the outer ones stay valid.
class RecordReader final : public Sink {
public:
    RecordReader(void* root, AcceptFn acceptRoot, void (*resetRoot)(void*));

    void Null() override;
    void Bool(bool value) override;
    void Number(std::string_view text) override;
    void String(std::string_view text) override;
    void StartObject() override;
    void Key(std::string_view name) override;
    void EndObject() override;
    void StartArray() override;
    void EndArray() override;
    // Starts over with a default root.
    void Reset() override;

    // Inline: they run once per record or array read, from the templates below.
    void PushRecord(void* record, const RecordTable& table) {
        const size_t base = _seen.size();
        if (table.count > 64) {
            _seen.resize(base + table.count - 64, 0);
        }
        _frames.push_back(Frame{FrameKind::Record, record, &table, nullptr, NoIndex, 0, 0, base});
    }
    void PushArray(void* container, AcceptFn appendElement) {
        _frames.push_back(
            Frame{FrameKind::Array, container, nullptr, appendElement, NoIndex, 0, 0, 0});
    }
    void PushTree(Value& container);

private:
    static constexpr size_t NoIndex = static_cast<size_t>(-1);

    enum class FrameKind : std::uint8_t { Record, Array, Tree, Skip };
    struct Frame {
        FrameKind kind;
        void* target;
        const RecordTable* table;  // Record
        AcceptFn append;           // Array
        size_t current;            // Record: member being filled (or none); Array: element index
        size_t hint;               // Record: where the next member name is looked for first
        std::uint64_t seen;        // Record: which of the first 64 fields were filled
        size_t seenBase;           // Record: the flags of fields beyond 64 start here in _seen
    };

    void OnValue(const Event& event);
    void Skip(const Event& event);
    void Pop();
    std::string PathText() const;

    void* _root;
    AcceptFn _acceptRoot;
    void (*_resetRoot)(void*);
    std::vector<Frame> _frames;
    std::vector<unsigned char> _seen;  // records of more than 64 fields: which were filled
    std::string _key;                  // the pending member name of an open tree object
};

// The one writer: compact, ASCII only.
class Writer final : public Sink {
public:
    void Null() override;
    void Bool(bool value) override;
    void Number(std::string_view text) override;
    void String(std::string_view text) override;
    void StartObject() override;
    void Key(std::string_view name) override;
    void EndObject() override;
    void StartArray() override;
    void EndArray() override;
    void Reset() override;

    std::string Take() { return std::move(_out); }

private:
    void Separate();
    void Quoted(std::string_view text);

    std::string _out;
    bool _needComma = false;
};

// Feeds the events of a UTF-8 text into `sink`; throws DecodeError with the position. A
// DecodeError without a position that the sink throws stops the parser and comes back with the
// position of the event that caused it (after its token; at the first character of a number).
void ReadText(std::string_view text, Sink& sink);

[[noreturn]] void ThrowMismatch(std::string_view expected, const Event& found);
// The exact integer value of a number text, which must lie in [min, max].
std::int64_t ToInt64(std::string_view text, std::int64_t min, std::int64_t max);
std::uint64_t ToUInt64(std::string_view text, std::uint64_t max);
double ToDouble(std::string_view text);
float ToFloat(std::string_view text);
// Writes the shortest round-trip text of `number` into `buffer`.
std::string_view FormatNumber(std::array<char, 32>& buffer, std::int64_t number);
std::string_view FormatNumber(std::array<char, 32>& buffer, std::uint64_t number);
std::string_view FormatNumber(std::array<char, 32>& buffer, double number);
std::string_view FormatNumber(std::array<char, 32>& buffer, float number);

// How each field type takes events and gives them back. Accept() leaves the slot as it is for
// a JSON null (the default stays), except where null means something (optional, Value).
template <class T>
struct Slot {
    static_assert(Record<T>,
                  "no JSON mapping for this type: declare Engine::Json::Fields<T> for a record, "
                  "or use a supported field type");
    static constexpr std::string_view Expected = "an object";
    static constexpr bool TakesNull = false;

    static void Accept(RecordReader& reader, T& slot, const Event& event);
    static void Emit(Sink& sink, const T& record);
};

template <>
struct Slot<std::string> {
    static constexpr std::string_view Expected = "a string";
    static constexpr bool TakesNull = false;
    static void Accept(RecordReader&, std::string& slot, const Event& event) {
        if (event.type == Type::String) {
            slot.assign(event.text);
        } else if (event.type != Type::Null) {
            ThrowMismatch(Expected, event);
        }
    }
    static void Emit(Sink& sink, const std::string& value) { sink.String(value); }
};

template <>
struct Slot<bool> {
    static constexpr std::string_view Expected = "a boolean";
    static constexpr bool TakesNull = false;
    static void Accept(RecordReader&, bool& slot, const Event& event) {
        if (event.type == Type::Bool) {
            slot = event.boolean;
        } else if (event.type != Type::Null) {
            ThrowMismatch(Expected, event);
        }
    }
    static void Emit(Sink& sink, bool value) { sink.Bool(value); }
};

template <class I>
requires(std::integral<I> && !std::same_as<I, bool>) struct Slot<I> {
    static constexpr std::string_view Expected = "an integer";
    static constexpr bool TakesNull = false;
    static void Accept(RecordReader&, I& slot, const Event& event) {
        if (event.type == Type::Number) {
            slot = Convert(event.text);
        } else if (event.type != Type::Null) {
            ThrowMismatch(Expected, event);
        }
    }
    static void Emit(Sink& sink, I value) {
        std::array<char, 32> buffer{};
        if constexpr (std::is_signed_v<I>) {
            sink.Number(FormatNumber(buffer, static_cast<std::int64_t>(value)));
        } else {
            sink.Number(FormatNumber(buffer, static_cast<std::uint64_t>(value)));
        }
    }

private:
    static I Convert(std::string_view text) {
        using Limits = std::numeric_limits<I>;
        if constexpr (std::is_signed_v<I>) {
            return static_cast<I>(ToInt64(text, Limits::min(), Limits::max()));
        } else {
            return static_cast<I>(ToUInt64(text, Limits::max()));
        }
    }
};

template <class F>
requires(std::same_as<F, float> || std::same_as<F, double>) struct Slot<F> {
    static constexpr std::string_view Expected = "a number";
    static constexpr bool TakesNull = false;
    static void Accept(RecordReader&, F& slot, const Event& event) {
        if (event.type == Type::Number) {
            if constexpr (std::is_same_v<F, float>) {
                slot = ToFloat(event.text);
            } else {
                slot = ToDouble(event.text);
            }
        } else if (event.type != Type::Null) {
            ThrowMismatch(Expected, event);
        }
    }
    static void Emit(Sink& sink, F value) {
        std::array<char, 32> buffer{};
        sink.Number(FormatNumber(buffer, value));
    }
};

template <class X>
struct Slot<std::optional<X>> {
    static constexpr std::string_view Expected = Slot<X>::Expected;
    static constexpr bool TakesNull = true;
    static void Accept(RecordReader& reader, std::optional<X>& slot, const Event& event) {
        if (event.type == Type::Null) {
            slot.reset();
            return;
        }
        if (!slot) {
            slot.emplace();
        }
        Slot<X>::Accept(reader, *slot, event);
    }
    static void Emit(Sink& sink, const std::optional<X>& value) {
        if (value) {
            Slot<X>::Emit(sink, *value);
        } else {
            sink.Null();
        }
    }
};

template <class X>
void AppendElement(RecordReader& reader, void* container, const Event& event) {
    auto& items = *static_cast<std::vector<X>*>(container);
    if constexpr (std::is_same_v<X, bool>) {
        bool item = false;
        Slot<bool>::Accept(reader, item, event);
        items.push_back(item);
    } else {
        // The element is filled in place: a record or vector element may open a frame that
        // points at it.
        items.emplace_back();
        Slot<X>::Accept(reader, items.back(), event);
    }
}

template <class X>
struct Slot<std::vector<X>> {
    static constexpr std::string_view Expected = "an array";
    static constexpr bool TakesNull = false;
    static void Accept(RecordReader& reader, std::vector<X>& slot, const Event& event) {
        if (event.type == Type::Array) {
            slot.clear();
            reader.PushArray(&slot, &AppendElement<X>);
        } else if (event.type != Type::Null) {
            ThrowMismatch(Expected, event);
        }
    }
    static void Emit(Sink& sink, const std::vector<X>& items) {
        sink.StartArray();
        for (const auto& item : items) {
            Slot<X>::Emit(sink, item);
        }
        sink.EndArray();
    }
};

template <>
struct Slot<Value> {
    static constexpr std::string_view Expected = "a value";
    static constexpr bool TakesNull = true;
    static void Accept(RecordReader& reader, Value& slot, const Event& event);
    static void Emit(Sink& sink, const Value& value);
};

template <class T, size_t I>
void AcceptField(RecordReader& reader, void* record, const Event& event) {
    auto& slot = static_cast<T*>(record)->*(std::get<I>(Fields<T>::List).member);
    Slot<std::remove_cvref_t<decltype(slot)>>::Accept(reader, slot, event);
}

template <class T, size_t... I>
constexpr std::array<FieldEntry, sizeof...(I)> MakeFieldEntries(std::index_sequence<I...>) {
    return {{FieldEntry{std::get<I>(Fields<T>::List).name, &AcceptField<T, I>}...}};
}

template <size_t N>
constexpr bool NamesAreUnique(const std::array<FieldEntry, N>& entries) {
    for (size_t i = 0; i < N; ++i) {
        for (size_t j = i + 1; j < N; ++j) {
            if (entries[i].name == entries[j].name) {
                return false;
            }
        }
    }
    return true;
}

template <class T>
struct RecordInfo {
    static constexpr size_t Count =
        std::tuple_size_v<std::remove_cvref_t<decltype(Fields<T>::List)>>;
    static constexpr std::array<FieldEntry, Count> Entries =
        MakeFieldEntries<T>(std::make_index_sequence<Count>());
    static constexpr RecordTable Table{Entries.data(), Count};
    static_assert(NamesAreUnique(Entries), "two fields of a record have the same JSON name");
};

template <class T>
void Slot<T>::Accept(RecordReader& reader, T& slot, const Event& event) {
    if (event.type == Type::Object) {
        reader.PushRecord(&slot, RecordInfo<T>::Table);
    } else if (event.type != Type::Null) {
        ThrowMismatch(Expected, event);
    }
}

template <class T>
void Slot<T>::Emit(Sink& sink, const T& record) {
    sink.StartObject();
    auto emit = [&](const auto& field) {
        const auto& value = record.*(field.member);
        using M = std::remove_cvref_t<decltype(value)>;
        if constexpr (IsOptional<M>)
            if (field.written == Written::WhenSet && !value) return;
        sink.Key(field.name);
        Slot<M>::Emit(sink, value);
    };
    std::apply([&](const auto&... field) { (emit(field), ...); }, Fields<T>::List);
    sink.EndObject();
}

// The top-level value: a null there is refused unless the type gives null a meaning, since a
// document of just "null" is no record.
template <class T>
void AcceptRoot(RecordReader& reader, void* slot, const Event& event) {
    if (event.type == Type::Null && !Slot<T>::TakesNull) {
        ThrowMismatch(Slot<T>::Expected, event);
    }
    Slot<T>::Accept(reader, *static_cast<T*>(slot), event);
}

template <class T>
void ResetRoot(void* slot) {
    *static_cast<T*>(slot) = T();
}

template <class T>
RecordReader ReaderFor(T& root) {
    return RecordReader(&root, &AcceptRoot<T>, &ResetRoot<T>);
}

}  // namespace Detail

template <class T>
T ReadRecord(std::string_view text) {
    T record{};
    Detail::RecordReader reader = Detail::ReaderFor(record);
    Detail::ReadText(text, reader);
    return record;
}

template <class T>
T ReadRecord(const Value& value) {
    T record{};
    Detail::RecordReader reader = Detail::ReaderFor(record);
    Detail::Slot<Value>::Emit(reader, value);
    return record;
}

template <class T>
Value ToValue(const T& record) {
    Value value;
    Detail::RecordReader reader = Detail::ReaderFor(value);
    Detail::Slot<T>::Emit(reader, record);
    return value;
}

template <class T>
std::string WriteRecord(const T& record) {
    Detail::Writer writer;
    Detail::Slot<T>::Emit(writer, record);
    return writer.Take();
}

}  // namespace Engine::Json
