// The members of a record whose fields are rows of a table (no include guard: included once per
// record). Define JSON_RECORD_ROWS as the table's path, then include this inside the struct (it
// undefines JSON_RECORD_ROWS again):
//
//   struct PostHeaderData {
//   #define JSON_RECORD_ROWS "net/PostHeaderData.def"
//   #include "engine/core/JsonRecordMembers.inl"
//   };
//
// The rows, one per field in the order the record is written:
//   JSON_TEXT(name, "default")      std::string, the default where the member is absent or null
//   JSON_NULLABLE_TEXT(name)        std::optional<std::string>, empty (null) until read
//   JSON_LIST(ElementRecord, name)  std::vector<ElementRecord>, an absent or null list is empty
// JsonRecordFields.inl makes the record's Engine::Json::Fields from the same rows, and the managed
// face's generator (scripthost/facegen) its C# class.
#define JSON_TEXT(name, value) std::string name = std::string(value);
#define JSON_NULLABLE_TEXT(name) std::optional<std::string> name;
#define JSON_LIST(element, name) std::vector<element> name;
#define JSON_OPTIONAL_SIZE(name) \
    std::optional<uint64_t> name{};  // NOLINT(bugprone-macro-parentheses)
#include JSON_RECORD_ROWS
#undef JSON_OPTIONAL_SIZE
#undef JSON_LIST
#undef JSON_NULLABLE_TEXT
#undef JSON_TEXT
#undef JSON_RECORD_ROWS
