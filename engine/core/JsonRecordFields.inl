// The Engine::Json::Fields list of a record whose fields are rows of a table (see
// JsonRecordMembers.inl), included inside the specialisation after `using R = TheRecord;` with
// JSON_RECORD_ROWS defined as the table's path; it undefines JSON_RECORD_ROWS. No include guard.
//
//   template <>
//   struct Engine::Json::Fields<Downloader::PostHeaderData> {
//       using R = Downloader::PostHeaderData;
//   #define JSON_RECORD_ROWS "net/PostHeaderData.def"
//   #include "engine/core/JsonRecordFields.inl"
//   };
#define JSON_TEXT(name, value) std::make_tuple(Field(#name, &R::name)),
#define JSON_NULLABLE_TEXT(name) std::make_tuple(Field(#name, &R::name)),
#define JSON_LIST(element, name) std::make_tuple(Field(#name, &R::name)),
#define JSON_OPTIONAL_SIZE(name) std::make_tuple(Field(#name, &R::name, Written::WhenSet)),
static constexpr auto List = std::tuple_cat(
#include JSON_RECORD_ROWS
    std::tuple<>{});
#undef JSON_OPTIONAL_SIZE
#undef JSON_LIST
#undef JSON_NULLABLE_TEXT
#undef JSON_TEXT
#undef JSON_RECORD_ROWS
