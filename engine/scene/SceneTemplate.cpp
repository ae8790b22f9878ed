/*
 * Turns the JSON text of a template into a tree of plain node structs, checking the shape as it
 * goes. The reader calls itself for each child and passes down the path of the place it is at, so
 * a fault deep in the tree is reported with its full position. The first fault throws and no
 * partial tree is returned. Component members are carried over unchecked, apart from "type".
 */
#include "engine/scene/SceneTemplate.h"

namespace Engine {
namespace {

// Walks a parsed template, naming the place of every fault.
class TemplateReader {
public:
    // `where` is the path of this node, empty for the root alone; the "referenceSize" check below
    // relies on that.
    SceneNodeTemplate Node(const Json::Value& value, const std::string& where) {
        if (!value.IsObject()) Fail(where, "expected an object");
        SceneNodeTemplate node;
        const Json::Value* name = value.Find("name");
        if (!name || !name->IsString()) Fail(Join(where, "name"), "expected a string");
        node.name = name->AsString();
        // An explicit null counts as absent and leaves the default, here and for the other
        // optional members.
        if (const Json::Value* active = value.Find("active"); active && !active->IsNull()) {
            if (!active->IsBool()) Fail(Join(where, "active"), "expected a boolean");
            node.active = active->AsBool();
        }
        if (const Json::Value* flags = value.Find("hideFlags"); flags && !flags->IsNull()) {
            if (!flags->IsNumber()) Fail(Join(where, "hideFlags"), "expected an integer");
            // A number that AsInt64 refuses is reported again through Fail, so that the message
            // names this member's place.
            try {
                node.hideFlags = flags->AsInt64();
            } catch (const Json::DecodeError&) {
                Fail(Join(where, "hideFlags"), "expected an integer");
            }
        }
        // The layout members stand for the UI components that hold them (engine/ui): a node's
        // "rect" for its RectTransform, the root's "referenceSize" for its Canvas. They come
        // first, so the object has its rectangle before any other component is made.
        if (const Json::Value* rect = value.Find("rect"); rect && !rect->IsNull()) {
            if (!rect->IsObject()) Fail(Join(where, "rect"), "expected an object");
            node.components.push_back({"RectTransform", *rect});
        }
        if (const Json::Value* size = value.Find("referenceSize");
            where.empty() && size && !size->IsNull()) {
            // The value is passed on without a type check. On a node below the root,
            // "referenceSize" is skipped like an unknown member.
            SceneComponentTemplate canvas{"Canvas", Json::Value::Object()};
            canvas.fields.Add("referenceSize", *size);
            node.components.push_back(std::move(canvas));
        }
        if (const Json::Value* list = value.Find("components"); list && !list->IsNull()) {
            if (!list->IsArray()) Fail(Join(where, "components"), "expected an array");
            for (size_t i = 0; i < list->Items().size(); ++i) {
                // Built from the array index, counted from 0: the third component of the root's
                // second child is "children[1].components[2]".
                const std::string at = Join(where, "components") + "[" + std::to_string(i) + "]";
                const Json::Value& item = list->Items()[i];
                if (!item.IsObject()) Fail(at, "expected an object");
                const Json::Value* type = item.Find("type");
                if (!type || !type->IsString() || type->AsString().empty())
                    Fail(at + ".type", "expected a non-empty string");
                SceneComponentTemplate component{type->AsString(), Json::Value::Object()};
                // "type" is already held as the component's type name, so the fields carry only
                // the other members, in their given order.
                for (const Json::Member& member : item.Members())
                    if (member.name != "type") component.fields.Add(member.name, member.value);
                node.components.push_back(std::move(component));
            }
        }
        if (const Json::Value* list = value.Find("children"); list && !list->IsNull()) {
            if (!list->IsArray()) Fail(Join(where, "children"), "expected an array");
            // Children are read depth first and keep their array order; a fault in one of them
            // fails the whole template.
            for (size_t i = 0; i < list->Items().size(); ++i)
                node.children.push_back(Node(
                    list->Items()[i], Join(where, "children") + "[" + std::to_string(i) + "]"));
        }
        return node;
    }

private:
    // Leaves out the dot at the root: "name" there, but "children[1].name" below it.
    static std::string Join(const std::string& where, const char* member) {
        return where.empty() ? member : where + "." + member;
    }
    // Never returns, which is why the callers can use a pointer or value right after its check
    // without an else.
    [[noreturn]] static void Fail(const std::string& where, const std::string& what) {
        throw Json::DecodeError((where.empty() ? std::string("the template") : where) + ": " +
                                what);
    }
};

}  // namespace

// Text that is not valid JSON fails in Json::Parse, before the reader and its place names come
// into play.
SceneNodeTemplate ParseSceneTemplate(std::string_view json) {
    Json::Value value = Json::Parse(json);
    return TemplateReader().Node(value, "");
}

}  // namespace Engine
