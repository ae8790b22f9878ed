/*
 * Reads a Mono image's metadata tables to tell its own version, the version of a named assembly it
 * was built against, and the first type, field or method it refers to there that a given target
 * image lacks. That last check makes two passes: TypeRefs resolves each type reference by name and
 * remembers the answer, then each member reference finds its owner among those answers and is
 * looked up in the owner's class. Indexes stored in metadata count rows from 1, with 0 for none,
 * while the decode call counts from 0, hence the conversions by one throughout.
 */
#include "engine/managed/AssemblyReferences.h"

#include <mono/metadata/assembly.h>
#include <mono/metadata/blob.h>
#include <mono/metadata/class.h>
#include <mono/metadata/image.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/row-indexes.h>
#include <mono/metadata/tokentype.h>

#include <cstring>
#include <vector>

#include "engine/core/Threads.h"
#include "engine/managed/ManagedScope.h"

namespace Engine {
namespace {

// The first byte of a field's signature blob (ECMA-335 II.23.2.4).
constexpr unsigned char FieldSignature = 0x06;

// `major` is the column index of the major version, not a version number; it differs between the
// two tables, so the caller passes it.
AssemblyVersion VersionOfRow(const uint32_t* cols, int major) {
    // The four version columns follow one another in both the Assembly and AssemblyRef tables.
    return {static_cast<uint16_t>(cols[major]), static_cast<uint16_t>(cols[major + 1]),
            static_cast<uint16_t>(cols[major + 2]), static_cast<uint16_t>(cols[major + 3])};
}

// The index (from 1) of the AssemblyRef row named `name`, 0 when there is none.
uint32_t AssemblyRefOf(MonoImage* image, const std::string& name) {
    const MonoTableInfo* refs = mono_image_get_table_info(image, MONO_TABLE_ASSEMBLYREF);
    const int rows = refs ? mono_table_info_get_rows(refs) : 0;
    for (int row = 0; row < rows; ++row) {
        uint32_t cols[MONO_ASSEMBLYREF_SIZE];
        mono_metadata_decode_row(refs, row, cols, MONO_ASSEMBLYREF_SIZE);
        // The match is exact and the first row wins. Adding 1 gives the index form that other
        // tables store and leaves 0 free to mean no match.
        if (name == mono_metadata_string_heap(image, cols[MONO_ASSEMBLYREF_NAME]))
            return static_cast<uint32_t>(row + 1);
    }
    return 0;
}

// The type references of one image into one assembly, resolved by name in that assembly's
// image (never through the runtime's own resolution, which aborts the process on a missing type).
class TypeRefs {
public:
    TypeRefs(MonoImage* image, uint32_t assemblyRef, MonoImage* target)
        : _image(image), _assemblyRef(assemblyRef), _target(target) {
        _table = mono_image_get_table_info(image, MONO_TABLE_TYPEREF);
        const int rows = _table ? mono_table_info_get_rows(_table) : 0;
        // Sized once and never resized: Get hands out references into these rows and holds one
        // across its own recursion, so a reallocation would leave them dangling.
        _rows.resize(static_cast<size_t>(rows));
    }

    int rows() const { return static_cast<int>(_rows.size()); }

    // Whether row `index` (from 1) names a type of the target assembly; its class there (nullptr
    // when the target lacks it) and its name.
    struct Resolved {
        // True with a null klass is the state that means a missing type; while this is false, the
        // other two fields stay empty.
        bool intoTarget = false;
        MonoClass* klass = nullptr;
        std::string name;
    };
    const Resolved& Get(uint32_t index) {
        // Shared answer for an index out of range and for a cycle. Its intoTarget is false, so
        // callers pass over it.
        static const Resolved none;
        if (index == 0 || index > _rows.size()) return none;
        Row& row = _rows[index - 1];
        if (row.state == Row::Done) return row.resolved;
        // A nesting cycle in hostile metadata ends here instead of recursing for ever.
        if (row.state == Row::Busy) return none;
        row.state = Row::Busy;
        uint32_t cols[MONO_TYPEREF_SIZE];
        mono_metadata_decode_row(_table, static_cast<int>(index - 1), cols, MONO_TYPEREF_SIZE);
        const char* nameSpace = mono_metadata_string_heap(_image, cols[MONO_TYPEREF_NAMESPACE]);
        const char* name = mono_metadata_string_heap(_image, cols[MONO_TYPEREF_NAME]);
        const uint32_t scope = cols[MONO_TYPEREF_SCOPE];
        // The scope packs a table tag into its low bits and a row index above them: 14 has tag 2
        // (AssemblyRef) in its low two bits, and 14 >> 2 gives row 3.
        const uint32_t scopeIndex = scope >> MONO_RESOLUTION_SCOPE_BITS;
        Resolved resolved;
        switch (scope & MONO_RESOLUTION_SCOPE_MASK) {
            case MONO_RESOLUTION_SCOPE_ASSEMBLYREF:
                if (scopeIndex == _assemblyRef) {
                    resolved.intoTarget = true;
                    resolved.name = *nameSpace ? std::string(nameSpace) + "." + name : name;
                    resolved.klass = mono_class_from_name(_target, nameSpace, name);
                }
                break;
            case MONO_RESOLUTION_SCOPE_TYPEREF: {
                // A nested type's scope is the reference to its enclosing type, which is resolved
                // first wherever its row stands. Inner within N.Outer gets the name N.Outer/Inner,
                // and when Outer is missing Inner counts as missing too.
                const Resolved& outer = Get(scopeIndex);
                if (outer.intoTarget) {
                    resolved.intoTarget = true;
                    resolved.name = outer.name + "/" + name;
                    resolved.klass = outer.klass ? NestedType(outer.klass, name) : nullptr;
                }
                break;
            }
            default:
                break;
        }
        // Stored even when the class was not found, so a miss is not looked up again either.
        row.resolved = std::move(resolved);
        row.state = Row::Done;
        return row.resolved;
    }

    // The generic type that row `row` of the metadata's instantiated-type table (TypeSpec)
    // instantiates, when it is a reference into the target (`List<T>` of the target as
    // `List<int>`); nullptr otherwise.
    const Resolved* GenericOf(uint32_t row) {
        const MonoTableInfo* table = mono_image_get_table_info(_image, MONO_TABLE_TYPESPEC);
        if (!table || row == 0 || row > static_cast<uint32_t>(mono_table_info_get_rows(table)))
            return nullptr;
        uint32_t cols[MONO_TYPESPEC_SIZE];
        mono_metadata_decode_row(table, static_cast<int>(row - 1), cols, MONO_TYPESPEC_SIZE);
        const char* blob = mono_metadata_blob_heap(_image, cols[MONO_TYPESPEC_SIGNATURE]);
        // Decoding the size also moves `blob` past the length prefix, so blob[0] below is the
        // first byte of the signature itself.
        const uint32_t size = mono_metadata_decode_blob_size(blob, &blob);
        // The shortest prefix of use here is three bytes: the generic-instance marker, class or
        // value type, and at least one byte of coded type index.
        if (size < 3) return nullptr;
        const auto kind = static_cast<unsigned char>(blob[0]);
        const auto what = static_cast<unsigned char>(blob[1]);
        if (kind != MONO_TYPE_GENERICINST ||
            (what != MONO_TYPE_CLASS && what != MONO_TYPE_VALUETYPE))
            return nullptr;
        // This index keeps its tag in the low two bits: 13 has tag 1 (TypeRef) and row 13 >> 2 =
        // 3. A generic type defined in the image itself has another tag and is left out.
        const uint32_t coded = mono_metadata_decode_value(blob + 2, &blob);
        if ((coded & MONO_TYPEDEFORREF_MASK) != MONO_TYPEDEFORREF_TYPEREF) return nullptr;
        const Resolved& generic = Get(coded >> MONO_TYPEDEFORREF_BITS);
        return generic.intoTarget ? &generic : nullptr;
    }

private:
    struct Row {
        enum State { Unseen, Busy, Done } state = Unseen;
        Resolved resolved;
    };

    // Compares simple names only, as the enclosing class already fixes the rest.
    static MonoClass* NestedType(MonoClass* outer, const char* name) {
        void* iter = nullptr;
        while (MonoClass* nested = mono_class_get_nested_types(outer, &iter))
            if (std::strcmp(mono_class_get_name(nested), name) == 0) return nested;
        return nullptr;
    }

    // Borrowed pointers: both images must outlive this object, and _table points into _image's
    // metadata.
    MonoImage* _image;
    uint32_t _assemblyRef;
    MonoImage* _target;
    const MonoTableInfo* _table = nullptr;
    std::vector<Row> _rows;
};

}  // namespace

std::string AssemblyVersion::Text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
           std::to_string(revision);
}

std::optional<AssemblyVersion> VersionOf(MonoImage* image) {
    const MonoTableInfo* table =
        image ? mono_image_get_table_info(image, MONO_TABLE_ASSEMBLY) : nullptr;
    // An image with no Assembly row, such as a bare module, has no version of its own.
    if (!table || mono_table_info_get_rows(table) < 1) return std::nullopt;
    uint32_t cols[MONO_ASSEMBLY_SIZE];
    mono_metadata_decode_row(table, 0, cols, MONO_ASSEMBLY_SIZE);
    return VersionOfRow(cols, MONO_ASSEMBLY_MAJOR_VERSION);
}

std::optional<AssemblyVersion> ReferencedVersion(MonoImage* image,
                                                 const std::string& assemblyName) {
    const uint32_t row = image ? AssemblyRefOf(image, assemblyName) : 0;
    if (row == 0) return std::nullopt;
    uint32_t cols[MONO_ASSEMBLYREF_SIZE];
    mono_metadata_decode_row(mono_image_get_table_info(image, MONO_TABLE_ASSEMBLYREF),
                             static_cast<int>(row - 1), cols, MONO_ASSEMBLYREF_SIZE);
    return VersionOfRow(cols, MONO_ASSEMBLYREF_MAJOR_VERSION);
}

std::optional<std::string> FirstMissingReference(MonoImage* image, const std::string& assemblyName,
                                                 MonoImage* target) {
    ENGINE_CHECK_MAIN_THREAD();
    if (!image || !target) return std::nullopt;
    const uint32_t assemblyRef = AssemblyRefOf(image, assemblyName);
    // Without a reference to the assembly nothing can be missing, so this gives the same answer as
    // a complete match.
    if (assemblyRef == 0) return std::nullopt;
    ManagedScope scope;  // class look-ups load classes
    TypeRefs types(image, assemblyRef, target);
    // Visits every row, so by the second pass all of them are resolved and any missing type has
    // already been returned.
    for (int row = 1; row <= types.rows(); ++row) {
        const TypeRefs::Resolved& type = types.Get(static_cast<uint32_t>(row));
        if (type.intoTarget && !type.klass) return "type " + type.name;
    }

    const MonoTableInfo* members = mono_image_get_table_info(image, MONO_TABLE_MEMBERREF);
    const int rows = members ? mono_table_info_get_rows(members) : 0;
    for (int row = 0; row < rows; ++row) {
        uint32_t cols[MONO_MEMBERREF_SIZE];
        mono_metadata_decode_row(members, row, cols, MONO_MEMBERREF_SIZE);
        const uint32_t parent = cols[MONO_MEMBERREF_CLASS];
        // Here the tag takes three bits: 28 has tag 4 (TypeSpec) and row 28 >> 3 = 3.
        const uint32_t parentIndex = parent >> MONO_MEMBERREF_PARENT_BITS;
        const TypeRefs::Resolved* owner = nullptr;
        switch (parent & MONO_MEMBERREF_PARENT_MASK) {
            case MONO_MEMBERREF_PARENT_TYPEREF:
                owner = &types.Get(parentIndex);
                break;
            case MONO_MEMBERREF_PARENT_TYPESPEC:
                owner = types.GenericOf(parentIndex);
                break;
            default:
                break;
        }
        // Skips members whose owner lies outside the target, and those of arrays and other
        // constructed types for which GenericOf gives nullptr.
        if (!owner || !owner->intoTarget || !owner->klass) continue;
        const char* name = mono_metadata_string_heap(image, cols[MONO_MEMBERREF_NAME]);
        const char* signature = mono_metadata_blob_heap(image, cols[MONO_MEMBERREF_SIGNATURE]);
        const uint32_t size = mono_metadata_decode_blob_size(signature, &signature);
        const bool field = size > 0 && static_cast<unsigned char>(signature[0]) == FieldSignature;
        // Fields and methods share this table, and the signature's first byte tells them apart. A
        // field is matched by name alone; a method goes through its token, the table's tag joined
        // with the row counted from 1, so `row` 4 becomes 0x0A000005.
        if (field) {
            if (!mono_class_get_field_from_name(owner->klass, name))
                return "field " + owner->name + "." + name;
        } else if (!mono_get_method(image, MONO_TOKEN_MEMBER_REF | static_cast<uint32_t>(row + 1),
                                    nullptr)) {
            // The runtime's own look-up matches the signature too, and reports a miss by nullptr.
            return "method " + owner->name + "." + name;
        }
    }
    return std::nullopt;
}

}  // namespace Engine
