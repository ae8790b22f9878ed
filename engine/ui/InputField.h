#pragma once
// A text input field: its UTF-8 text, an event for every change and one for the end of an edit.
// The engine has no keyboard input of its own yet: whoever stands in for the user (the terminal,
// a test, the managed logic) sets the text and ends the edit. Main thread only.
//
//   field->onEndEdit.AddListener([](const std::string& name) { SaveName(name); });
//   field->SetText("Ada");   // onValueChanged("Ada")
//   field->EndEdit();        // onEndEdit("Ada")
#include <memory>
#include <string>

#include "engine/scene/Component.h"
#include "engine/scene/UiEvent.h"

namespace Engine {

class InputField final : public Component {
public:
    // Invoked with the new text whenever it changes; never when it stays the same.
    UiEvent<const std::string&> onValueChanged{"InputField.onValueChanged"};
    // Invoked with the text when an edit ends (EndEdit).
    UiEvent<const std::string&> onEndEdit{"InputField.onEndEdit"};

    const std::string& text() const { return _text; }
    void SetText(std::string text);
    void SetTextWithoutNotify(std::string text);
    // The user is done editing: invokes onEndEdit with the text, whether or not it changed.
    void EndEdit();

    // The clone keeps the text; its events start without listeners.
    std::unique_ptr<Component> Clone() const override;

private:
    std::string _text;
};

}  // namespace Engine
