// The record mapping: the reader that routes the parser's events into records, arrays and trees
// by their field tables, and names where a fault arose.
#include "engine/core/Json.h"

namespace Engine::Json::Detail {

namespace {

// Field names are short; a plain loop beats a call to memcmp here.
bool SameName(std::string_view a, std::string_view b) {
    // Equal sizes also keep b[i] in range in the loop below.
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The root has no frame of its own: as long as _frames is empty, an incoming value goes to
// acceptRoot. resetRoot is kept for Reset.
RecordReader::RecordReader(void* root, AcceptFn acceptRoot, void (*resetRoot)(void*))
    : _root(root), _acceptRoot(acceptRoot), _resetRoot(resetRoot) {
    _frames.reserve(16);
}

// ReadText calls this before its second pass over a text. The first pass stopped midway, so open
// frames, seen flags, a pending key and a half-filled root must all go, or the replayed events
// would land on top of them.
void RecordReader::Reset() {
    _frames.clear();
    _seen.clear();
    _key.clear();
    _resetRoot(_root);
}

// Scalars and container starts all become an Event for OnValue, which picks the destination from
// the innermost frame. The event's text is a view into the parser's input, so a slot that keeps it
// has to copy it.
void RecordReader::Null() { OnValue(Event{Type::Null, false, {}}); }

void RecordReader::Bool(bool value) { OnValue(Event{Type::Bool, value, {}}); }

void RecordReader::Number(std::string_view text) { OnValue(Event{Type::Number, false, text}); }

void RecordReader::String(std::string_view text) { OnValue(Event{Type::String, false, text}); }

void RecordReader::StartObject() { OnValue(Event{Type::Object, false, {}}); }

void RecordReader::StartArray() { OnValue(Event{Type::Array, false, {}}); }

// An end event carries no type here. It closes the innermost frame, which is right only if each
// accepted container start pushed exactly one.
void RecordReader::EndObject() { Pop(); }

void RecordReader::EndArray() { Pop(); }

// Only notes where the next value belongs; OnValue delivers it. In a tree the name waits in _key,
// and in a record it becomes the index of a field in frame.current.
void RecordReader::Key(std::string_view name) {
    Frame& frame = _frames.back();
    if (frame.kind == FrameKind::Tree) {
        _key.assign(name);
        return;
    }
    if (frame.kind != FrameKind::Record) {
        return;
    }
    // Members usually come in declaration order, so the search starts after the last match.
    const RecordTable& table = *frame.table;
    // Stays NoIndex when the name is unknown or repeated, which makes OnValue skip the value that
    // follows.
    frame.current = NoIndex;
    for (size_t k = 0; k < table.count; ++k) {
        // The search wraps around the table: with 5 fields and hint 3, k runs 0 to 4 and i goes 3,
        // 4, 0, 1, 2.
        size_t i = frame.hint + k;
        if (i >= table.count) {
            i -= table.count;
        }
        if (SameName(table.fields[i].name, name)) {
            // A repeated member is skipped: the first one counts, as with Value::Find.
            if (i < 64) {
                const std::uint64_t bit = std::uint64_t{1} << i;
                if ((frame.seen & bit) != 0) {
                    return;
                }
                frame.seen |= bit;
            } else {
                // Fields from 64 on have a byte each in _seen, shared by all open records. Field
                // 66 of a record whose seenBase is 10 uses _seen[12].
                unsigned char& seen = _seen[frame.seenBase + i - 64];
                if (seen != 0) {
                    return;
                }
                seen = 1;
            }
            frame.current = i;
            frame.hint = i + 1 == table.count ? 0 : i + 1;
            return;
        }
    }
}

// The handlers called here may push a frame, which can reallocate _frames, so `frame` must not be
// used after such a call.
void RecordReader::OnValue(const Event& event) {
    try {
        if (_frames.empty()) {
            _acceptRoot(*this, _root, event);
            return;
        }
        Frame& frame = _frames.back();
        switch (frame.kind) {
            case FrameKind::Record:
                if (frame.current == NoIndex) {
                    Skip(event);
                } else {
                    frame.table->fields[frame.current].accept(*this, frame.target, event);
                }
                break;
            case FrameKind::Array:
                // Counted before the call, so that an error thrown by append names this element in
                // PathText.
                ++frame.current;
                frame.append(*this, frame.target, event);
                break;
            case FrameKind::Tree: {
                Value& container = *static_cast<Value*>(frame.target);
                // The child is added as null first and then filled in place. A frame pushed for it
                // points into the container's vector, which stays valid because the container gets
                // no further child until that frame is popped.
                Value& child = container.IsArray() ? container.Push(Value())
                                                   : container.Add(std::move(_key), Value());
                Slot<Value>::Accept(*this, child, event);
                break;
            }
            case FrameKind::Skip:
                Skip(event);
                break;
        }
    } catch (const DecodeError& error) {
        // The frames still describe the failing value, so the path is read here. An error at the
        // root has no path and passes unchanged.
        std::string path = PathText();
        if (path.empty()) {
            throw;
        }
        throw DecodeError(path + ": " + error.Reason());
    }
}

void RecordReader::Skip(const Event& event) {
    // A scalar is dropped by doing nothing. A container needs a frame, so that its contents are
    // skipped too and its end event has something to pop.
    if (event.type == Type::Array || event.type == Type::Object) {
        _frames.push_back(Frame{FrameKind::Skip, nullptr, nullptr, nullptr, NoIndex, 0, 0, 0});
    }
}

void RecordReader::Pop() {
    const Frame& frame = _frames.back();
    if (frame.kind == FrameKind::Record && frame.table->count > 64) {
        // Inner records have already been popped, so cutting back to seenBase removes just this
        // record's flags.
        _seen.resize(frame.seenBase);
    }
    _frames.pop_back();
}

void RecordReader::PushTree(Value& container) {
    _frames.push_back(Frame{FrameKind::Tree, &container, nullptr, nullptr, NoIndex, 0, 0, 0});
}

// Where the value being read sits, as "AssetsBundleMD5List[3].key".
std::string RecordReader::PathText() const {
    std::string path;
    for (const Frame& frame : _frames) {
        switch (frame.kind) {
            case FrameKind::Record:
                if (frame.current != NoIndex) {
                    if (!path.empty()) {
                        path += '.';
                    }
                    path += frame.table->fields[frame.current].name;
                }
                break;
            case FrameKind::Array:
                path += '[' + std::to_string(frame.current) + ']';
                break;
            case FrameKind::Tree:
            case FrameKind::Skip:
                // Trees and skipped members take any JSON, so no fault arises inside them.
                return path;
        }
    }
    return path;
}

}  // namespace Engine::Json::Detail
