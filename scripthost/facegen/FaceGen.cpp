// facegen: writes the C# sources of the managed face that come from the boot layer's tables, so
// that each internal call, code and constant is declared once, in its .def table, and the C++ and
// the C# sides are both made from it. The build compiles and runs it before the face's assembly
// (scripthost/CMakeLists.txt); what it writes lives in the build folder, never in the checkout.
//
//   facegen OUT_DIR     writes OUT_DIR/Native.cs, eGameStep.cs ... and exits 0, or names the
//                       fault and exits 1
//
// Plain C++ on the standard library only: it runs on the build machine.
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- the tables, read by including them ----

namespace CsType {
#define FACE_TYPE(token, cs, cpp) constexpr const char* token = cs;
#include "scripthost/FaceTypes.def"
#undef FACE_TYPE
}  // namespace CsType

struct Arg {
    const char* type;
    const char* name;
};
struct Call {
    const char* name;
    const char* result;
    std::vector<Arg> args;
};
struct CallTable {
    const char* source;
    std::vector<Call> calls;
};

#define FACE_ARG(type, name) Arg{CsType::type, #name},
#define FACE_CALL(name, function, result, args) Call{#name, CsType::result, {args}},
const std::vector<CallTable>& CallTables() {
    static const std::vector<CallTable> tables = {
        {"scripthost/HubCalls.def",
         {
#include "scripthost/HubCalls.def"
         }},
        {"scripthost/SceneCalls.def",
         {
#include "scripthost/SceneCalls.def"
         }},
        {"scripthost/ResourceCalls.def",
         {
#include "scripthost/ResourceCalls.def"
         }},
        {"scripthost/UiCalls.def",
         {
#include "scripthost/UiCalls.def"
         }},
        {"scripthost/SdkCalls.def",
         {
#include "scripthost/SdkCalls.def"
         }},
        {"scripthost/JsonCalls.def",
         {
#include "scripthost/JsonCalls.def"
         }},
        {"scripthost/PlatformCalls.def",
         {
#include "scripthost/PlatformCalls.def"
         }},
        {"scripthost/RecordCalls.def",
         {
#include "scripthost/RecordCalls.def"
         }},
        {"scripthost/WebCalls.def",
         {
#include "scripthost/WebCalls.def"
         }},
    };
    return tables;
}
#undef FACE_CALL
#undef FACE_ARG

struct EnumValue {
    const char* name;
    long long value;
};
struct EnumTable {
    const char* source;
    const char* nameSpace;
    const char* name;
    const char* doc;
    std::vector<EnumValue> values;
    bool internal;           // internal to the face (an enum that only the face's calls take)
    const char* outerClass;  // the face's class the enum is nested in, or nullptr
};

#define FACE_ENUM_VALUE(name, value) EnumValue{#name, value},
const std::vector<EnumTable>& EnumTables() {
    static const std::vector<EnumTable> tables = {
        {"boot/eGameStep.def",
         "Downloader",
         "eGameStep",
         "the steps of the boot's step machine, from None (before the boot starts) to GamingLoop\n"
         "// (the logic runs the game). Each action step n starts one stage of the boot; n + 1 is "
         "where the\n// boot waits while that stage works. Never rename or renumber a step.",
         {
#include "boot/eGameStep.def"
         },
         false,
         nullptr},
        {"boot/eSdkHandleCode.def",
         "Platform.And",
         "eSdkHandleCode",
         "the request codes that SdkPFAction.OnHandleSDK carries to the platform SDK\n"
         "// dispatcher; there is no 0.",
         {
#include "boot/eSdkHandleCode.def"
         },
         false,
         nullptr},
        {"boot/eSdkCBCode.def",
         "Platform.And",
         "eSdkCBCode",
         "the callback codes that the platform SDK reports back and SdkPFAction.OnSDKCallback\n"
         "// carries to its subscribers; there is no 0.",
         {
#include "boot/eSdkCBCode.def"
         },
         false,
         nullptr},
        {"engine/scene/SceneLoadMode.def",
         "Engine",
         "SceneLoadMode",
         "how a scene load treats the scene that is there: Single replaces it (except the\n"
         "// objects marked to survive scene loads), Additive adds to it.",
         {
#include "engine/scene/SceneLoadMode.def"
         },
         false,
         nullptr},
        {"engine/scene/ArchiveObjectType.def",
         "Engine",
         "ArchiveObjectType",
         "the kinds of object an archive holds, the type a load asks for.",
         {
#include "engine/scene/ArchiveObjectType.def"
         },
         true,
         nullptr},
        {"engine/ui/TweenEase.def",
         "Engine",
         "Ease",
         "how a tween moves from its start to its end (Tween.SetEase).",
         {
#include "engine/ui/TweenEase.def"
         },
         false,
         "Tween"},
    };
    return tables;
}
#undef FACE_ENUM_VALUE

// The selectors: internal enums of the face, one per FACE_SELECTOR row.
struct SelectorTable {
    const char* name;
    std::vector<EnumValue> cases;
};
#define FACE_CASE(name, value) EnumValue{#name, value},
#define FACE_SELECTOR(Enum, cases) SelectorTable{#Enum, {cases}},
const std::vector<SelectorTable>& SelectorTables() {
    static const std::vector<SelectorTable> tables = {
#include "scripthost/FaceSelectors.def"
    };
    return tables;
}
#undef FACE_SELECTOR
#undef FACE_CASE

struct StringConstant {
    const char* name;
    std::string value;  // UTF-8
};
struct ConstantTable {
    const char* source;
    const char* nameSpace;
    const char* name;
    const char* doc;
    // `static readonly` rather than `const`: logic compiled against the face reads the value of
    // the program it runs in, not the one it was compiled with.
    bool readOnly;
    std::vector<StringConstant> constants;
};

#define FACE_STRING(name, value) StringConstant{#name, std::string(value, sizeof(value) - 1)},
const std::vector<ConstantTable>& ConstantTables() {
    static const std::vector<ConstantTable> tables = {
        {"boot/PlatformDefine.def",
         "Platform.And",
         "PlatformDefine",
         "the constants shared by the boot layer, the platform SDK bridge and the logic: the\n"
         "// log-line prefix TAG_AND, the keys of a tracking record, the tracking event names and "
         "numbers,\n// the result words of the SDK side and the values of a record's ACTION "
         "member.\n//\n//   Debug.Log(PlatformDefine.TAG_AND + \"Version: \" + "
         "Define.VersionUpdateAnd);",
         false,
         {
#include "boot/PlatformDefine.def"
         }},
        {"boot/Define.def",
         "Downloader",
         "Define",
         "build-time constants of this package. VersionUpdateAnd identifies the Android\n"
         "// package's version; the boot compares it, as a whole string, with each entry of the "
         "remote\n// updateList to decide on a forced update.",
         true,
         {
#include "boot/Define.def"
         }},
    };
    return tables;
}
#undef FACE_STRING

// The hubs (boot/Hubs.def), their payload types named by boot/HubTypes.def.
struct HubType {
    const char* cs;
    char letter;
};
namespace HubType_ {
#define HUB_TYPE(token, cs, letter, ...) constexpr HubType token{cs, letter};
#include "boot/HubTypes.def"
#undef HUB_TYPE
}  // namespace HubType_

struct HubEvent {
    const char* name;
    std::vector<HubType> payload;
};
struct HubClass {
    std::string nameSpace;  // as C++ spells it (Platform::And)
    const char* name;
    const char* doc;
    std::vector<HubEvent> events;
};

// The rows in order: a HUB_CLASS row starts a hub, the HUB_EVENT rows after it are its events.
const std::vector<HubClass>& HubClasses() {
    static const std::vector<HubClass> hubs = [] {
        std::vector<HubClass> rows;
#define HUB_ARG(type, name) HubType_::type,
#define HUB_CLASS(Namespace, Hub, doc) rows.push_back(HubClass{#Namespace, #Hub, doc, {}});
#define HUB_EVENT(Name, payload) rows.back().events.push_back(HubEvent{#Name, {payload}});
#define HUB_END()
#include "boot/Hubs.def"
#undef HUB_END
#undef HUB_EVENT
#undef HUB_CLASS
#undef HUB_ARG
        return rows;
    }();
    return hubs;
}

// The JSON records the face shares with the boot layer: each record's fields are rows of its
// table (engine/core/JsonRecordMembers.inl says the kinds), of which the C++ record is made too.
enum class FieldKind { Text, NullableText, List, OptionalSize };
struct RecordField {
    FieldKind kind;
    const char* name;
    const char* value;    // Text: the default
    const char* element;  // List: the element record
};
// How the face holds a record: as fields of its own, or, for a record the boot layer owns and
// hands to the logic itself, as properties over RecordFields (RecordFields.cs): the boot layer's
// object reads and writes the C++ record, one the logic makes is its own.
enum class RecordStorage { Fields, BootOwned };
struct RecordTable {
    const char* source;
    const char* nameSpace;
    const char* name;
    const char* doc;
    RecordStorage storage;
    std::vector<RecordField> fields;
};

#define JSON_TEXT(name, value) RecordField{FieldKind::Text, #name, value, nullptr},
#define JSON_NULLABLE_TEXT(name) RecordField{FieldKind::NullableText, #name, nullptr, nullptr},
#define JSON_LIST(element, name) RecordField{FieldKind::List, #name, nullptr, #element},
#define JSON_OPTIONAL_SIZE(name) RecordField{FieldKind::OptionalSize, #name, nullptr, nullptr},
const std::vector<RecordTable>& RecordTables() {
    static const std::vector<RecordTable> tables = {
        {"pipeline/AssetBundleServer.def",
         "Downloader",
         "AssetBundleServer",
         "the server configuration record (ServerConfig.json). Every member of the design\n"
         "// is a JSON string, askAboveBytes a whole number; an absent or null member leaves its "
         "field null\n// (a text written as null, a number not written), and a null text joins "
         "into URLs as empty text. Path.RemoteAssetBundleConfig is the boot layer's own record "
         "(writes\n// reach the boot layer); one the logic makes with `new` or reads from JSON is "
         "its own.",
         RecordStorage::BootOwned,
         {
#include "pipeline/AssetBundleServer.def"
         }},
        {"pipeline/AssetsBundleMD5.def",
         "Downloader",
         "AssetsBundleMD5",
         "one entry of the MD5 manifest, an archive name and its digest:\n"
         "// {\"key\":\"<archive name>\",\"value\":\"<md5 digest>\"}. A member that is absent or "
         "null leaves \"\"\n// there.",
         RecordStorage::Fields,
         {
#include "pipeline/AssetsBundleMD5.def"
         }},
        {"pipeline/MD5Diff.def",
         "Downloader",
         "MD5Diff",
         "the MD5 manifest of the content archives (MD5Diff.json, ExternalMD5Diff.json):\n"
         "// {\"AssetsBundleMD5List\":[{\"key\":...,\"value\":...}, ...]}. Entries are in the "
         "order downloads and\n// loading follow; an absent or null list reads as empty.",
         RecordStorage::Fields,
         {
#include "pipeline/MD5Diff.def"
         }},
        {"net/PostHeaderData.def",
         "Downloader",
         "PostHeaderData",
         "the header record of every JSON POST. Senders write it (members in this order)\n"
         "// and pass the text with NetAction.OnPost; the client reads it back by member name and "
         "turns it\n// into request headers. An absent or null member keeps its default; an empty "
         "header text stands\n// for a new PostHeaderData().",
         RecordStorage::Fields,
         {
#include "net/PostHeaderData.def"
         }},
        {"sdkbridge/SdkLoginInfo.def",
         "Platform.And",
         "SdkLoginInfo",
         "the login record of the platform SDK: every field null until a login fills it\n"
         "// from the SDK's JSON answer by field name. SDKMgr.Instance.GetSkdLoginInfo is the boot "
         "layer's\n// own record (writes reach the dispatcher); one the logic makes with `new` or "
         "reads from JSON\n// is its own.",
         RecordStorage::BootOwned,
         {
#include "sdkbridge/SdkLoginInfo.def"
         }},
    };
    return tables;
}
#undef JSON_OPTIONAL_SIZE
#undef JSON_LIST
#undef JSON_NULLABLE_TEXT
#undef JSON_TEXT

// ---- writing ----

constexpr const char* GeneratedNote =
    "// Generated by scripthost/facegen from the boot layer's tables; do not edit. Change the "
    "table\n"
    "// the comment below names and build again.\n";

// Writes `text` to `path` unless the file already holds it, so that an unchanged table does not
// make the face's assembly compile again.
void WriteIfChanged(const std::filesystem::path& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == text) return;
        }
    }
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) throw std::runtime_error("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, path);
}

std::string NativeCs() {
    std::ostringstream cs;
    cs << GeneratedNote
       << "// Native: the boot layer's internal calls, one per row of scripthost/*Calls.def. Only "
          "the face\n// calls them; the logic uses the hubs, the timer service and the engine "
          "types.\n"
       << "using System;\nusing System.Runtime.CompilerServices;\n\n"
       << "namespace Downloader\n{\n    static class Native\n    {\n";
    std::set<std::string> names;
    bool first = true;
    for (const CallTable& table : CallTables()) {
        if (!first) cs << "\n";
        first = false;
        cs << "        // " << table.source << "\n";
        for (const Call& call : table.calls) {
            // The runtime binds an internal call by name alone: an overload would be ambiguous.
            if (!names.insert(call.name).second)
                throw std::runtime_error(std::string("the internal call ") + call.name +
                                         " is declared twice (" + table.source +
                                         "); give each call a name of its own");
            cs << "        [MethodImpl(MethodImplOptions.InternalCall)]\n"
               << "        internal static extern " << call.result << " " << call.name << "(";
            for (size_t i = 0; i < call.args.size(); ++i)
                cs << (i ? ", " : "") << call.args[i].type << " " << call.args[i].name;
            cs << ");\n";
        }
    }
    cs << "    }\n}\n";
    return cs.str();
}

// A C# string literal of UTF-8 `text`: printable ASCII as it is, everything else as \\u escapes
// (UTF-16 units), so the generated source is ASCII whatever the table holds.
std::string CsLiteral(const std::string& text, const char* where) {
    std::string out = "\"";
    char unit[8];
    auto escape = [&](unsigned value) {
        std::snprintf(unit, sizeof unit, "\\u%04X", value);
        out += unit;
    };
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        unsigned point = lead;
        size_t length = 1;
        if (lead >= 0x80) {
            length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
            if (length == 0 || lead > 0xF4 || i + length > text.size())
                throw std::runtime_error(std::string(where) + " is not UTF-8");
            point = lead & (0x7F >> length);
            for (size_t k = 1; k < length; ++k) {
                const auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80)
                    throw std::runtime_error(std::string(where) + " is not UTF-8");
                point = (point << 6) | (next & 0x3F);
            }
            const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
                throw std::runtime_error(std::string(where) + " is not UTF-8");
        }
        i += length;
        if (point == '"' || point == '\\') {
            out += '\\';
            out += static_cast<char>(point);
        } else if (point >= 0x20 && point < 0x7F) {
            out += static_cast<char>(point);
        } else if (point >= 0x10000) {
            escape(0xD800 + ((point - 0x10000) >> 10));
            escape(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            escape(point);
        }
    }
    return out + "\"";
}

std::string EnumCs(const EnumTable& table) {
    std::ostringstream cs;
    const std::string indent = table.outerClass ? "        " : "    ";
    cs << GeneratedNote << "// " << table.source << "\n//\n// " << table.name << ": " << table.doc
       << "\nnamespace " << table.nameSpace << "\n{\n";
    if (table.outerClass) cs << "    public partial class " << table.outerClass << "\n    {\n";
    cs << indent << (table.internal ? "internal" : "public") << " enum " << table.name << "\n"
       << indent << "{\n";
    std::set<std::string> names;
    for (const EnumValue& value : table.values) {
        if (!names.insert(value.name).second)
            throw std::runtime_error(std::string(table.source) + " names " + value.name + " twice");
        cs << indent << "    " << value.name << " = " << value.value << ",\n";
    }
    cs << indent << "}\n";
    if (table.outerClass) cs << "    }\n";
    cs << "}\n";
    return cs.str();
}

// The file an enum is written to: its name, after its class's when it is nested (TweenEase.cs).
std::string EnumFile(const EnumTable& table) {
    return std::string(table.outerClass ? table.outerClass : "") + table.name + ".cs";
}

std::string ConstantsCs(const ConstantTable& table) {
    std::ostringstream cs;
    cs << GeneratedNote << "// " << table.source << "\n//\n// " << table.name << ": " << table.doc
       << "\nnamespace " << table.nameSpace << "\n{\n    public static class " << table.name
       << "\n    {\n";
    for (const StringConstant& constant : table.constants) {
        const std::string where = std::string(table.source) + "'s " + constant.name;
        cs << "        public " << (table.readOnly ? "static readonly" : "const") << " string "
           << constant.name << " = " << CsLiteral(constant.value, where.c_str()) << ";\n";
    }
    cs << "    }\n}\n";
    return cs.str();
}

std::string SelectorsCs() {
    std::ostringstream cs;
    cs << GeneratedNote << "// scripthost/FaceSelectors.def\n//\n"
       << "// The selectors of the internal calls that read or write one of several values.\n"
       << "namespace Downloader\n{\n";
    std::set<std::string> enums;
    for (const SelectorTable& table : SelectorTables()) {
        if (!enums.insert(table.name).second)
            throw std::runtime_error(std::string("scripthost/FaceSelectors.def declares ") +
                                     table.name + " twice");
        cs << "    internal enum " << table.name << "\n    {\n";
        std::set<std::string> names;
        for (const EnumValue& value : table.cases) {
            if (!names.insert(value.name).second)
                throw std::runtime_error(std::string("the selector ") + table.name + " names " +
                                         value.name + " twice");
            cs << "        " << value.name << " = " << value.value << ",\n";
        }
        cs << "    }\n";
    }
    cs << "}\n";
    return cs.str();
}

// A record as a C# class of public fields in the table's order (the face's JSON mapping reads and
// writes them by name, in that order), each with the record's default; or, for a record the boot
// layer owns, of properties in that order over the record's fields.
std::string RecordCs(const RecordTable& table) {
    std::ostringstream cs;
    cs << GeneratedNote << "// " << table.source << "\n//\n// " << table.name << ": " << table.doc
       << "\nusing System.Collections.Generic;\n";
    if (table.storage == RecordStorage::BootOwned && std::string(table.nameSpace) != "Downloader")
        cs << "using Downloader;\n";  // RecordFields
    cs << "\nnamespace " << table.nameSpace << "\n{\n    public class " << table.name
       << "\n    {\n";
    if (table.storage == RecordStorage::BootOwned)
        cs << "        readonly RecordFields fields;\n\n        public " << table.name
           << "() { fields = RecordFields.Own(); }\n        internal " << table.name
           << "(RecordFields fields) { this.fields = fields; }\n\n";
    std::set<std::string> names;
    for (const RecordField& field : table.fields) {
        if (!names.insert(field.name).second)
            throw std::runtime_error(std::string(table.source) + " names " + field.name + " twice");
        const std::string where = std::string(table.source) + "'s " + field.name;
        if (table.storage == RecordStorage::BootOwned) {
            // The boot layer's record keeps texts and sizes, null until set; a size crosses as
            // its decimal text.
            if (field.kind == FieldKind::OptionalSize) {
                cs << "        [Engine.Json.WhenSet] public ulong? " << field.name
                   << " { get { return RecordFields.Size(fields.Get(\"" << field.name
                   << "\")); } set { fields.Set(\"" << field.name
                   << "\", RecordFields.SizeText(value)); } }\n";
                continue;
            }
            if (field.kind != FieldKind::NullableText)
                throw std::runtime_error(where +
                                         ": a record the boot layer owns has nullable "
                                         "texts and sizes only (JSON_NULLABLE_TEXT, "
                                         "JSON_OPTIONAL_SIZE)");
            cs << "        public string " << field.name << " { get { return fields.Get(\""
               << field.name << "\"); } set { fields.Set(\"" << field.name << "\", value); } }\n";
            continue;
        }
        switch (field.kind) {
            case FieldKind::Text:
                cs << "        public string " << field.name << " = "
                   << CsLiteral(field.value, where.c_str()) << ";\n";
                break;
            case FieldKind::NullableText:
                cs << "        public string " << field.name << ";\n";
                break;
            case FieldKind::List:
                cs << "        public List<" << field.element << "> " << field.name
                   << " = new List<" << field.element << ">();\n";
                break;
            case FieldKind::OptionalSize:
                cs << "        [Engine.Json.WhenSet] public ulong? " << field.name << ";\n";
                break;
        }
    }
    cs << "    }\n}\n";
    return cs.str();
}

// Platform::And as C# spells it, Platform.And.
std::string CsNamespace(std::string cpp) {
    for (size_t at = cpp.find("::"); at != std::string::npos; at = cpp.find("::", at))
        cpp.replace(at, 2, ".");
    return cpp;
}

// The hub classes: each event a static property of its delegate type over a Hub (Hubs.cs), which
// finds the C++ event by its name and the letters of its payload.
std::string HubsCs() {
    std::ostringstream cs;
    cs << GeneratedNote << "// boot/Hubs.def\n//\n"
       << "// The hubs of the boot layer. Each event reads and assigns like a static field of its "
          "delegate\n// type; the list is the C++ hub's (see Hubs.cs).\n"
       << "using System;\n\nusing Downloader;\nusing Platform.And;\n";
    std::set<std::string> classes;
    for (const HubClass& hub : HubClasses()) {
        if (!classes.insert(hub.name).second)
            throw std::runtime_error(std::string("boot/Hubs.def declares the hub ") + hub.name +
                                     " twice");
        cs << "\nnamespace " << CsNamespace(hub.nameSpace) << "\n{\n    // " << hub.doc
           << "\n    public static class " << hub.name << "\n    {\n";
        std::set<std::string> events;
        for (const HubEvent& event : hub.events) {
            if (!events.insert(event.name).second)
                throw std::runtime_error(std::string("boot/Hubs.def names ") + hub.name + "." +
                                         event.name + " twice");
            std::string field = event.name;
            field[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(field[0])));
            cs << "        static Hub " << field << ";\n";
        }
        cs << "\n";
        for (const HubEvent& event : hub.events) {
            std::string field = event.name;
            field[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(field[0])));
            std::string type = "Action";
            std::string letters;
            for (size_t i = 0; i < event.payload.size(); ++i) {
                type += (i ? ", " : "<");
                type += event.payload[i].cs;
                letters += event.payload[i].letter;
            }
            if (!event.payload.empty()) type += ">";
            const std::string hubOf = std::string("Hubs.Of(ref ") + field + ", \"" + hub.name +
                                      "." + event.name + "\", \"" + letters + "\")";
            cs << "        public static " << type << " " << event.name << " { get { return ("
               << type << ")" << hubOf << ".Value; } set { " << hubOf << ".Value = value; } }\n";
        }
        cs << "    }\n}\n";
    }
    return cs.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: facegen OUT_DIR\n");
        return 2;
    }
    try {
        const std::filesystem::path out = argv[1];
        WriteIfChanged(out / "Native.cs", NativeCs());
        WriteIfChanged(out / "FaceSelectors.cs", SelectorsCs());
        WriteIfChanged(out / "HubEvents.cs", HubsCs());
        for (const EnumTable& table : EnumTables())
            WriteIfChanged(out / EnumFile(table), EnumCs(table));
        for (const RecordTable& table : RecordTables())
            WriteIfChanged(out / (std::string(table.name) + ".cs"), RecordCs(table));
        for (const ConstantTable& table : ConstantTables())
            WriteIfChanged(out / (std::string(table.name) + ".cs"), ConstantsCs(table));
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "facegen: %s\n", ex.what());
        return 1;
    }
    return 0;
}
