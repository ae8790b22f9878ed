#pragma once
// The UI components that scene templates (docs/ArchiveFormat.md) can name, and the fields each
// takes; all fields are optional:
//
//   {"type":"Button","interactable":true}
//   {"type":"Slider","minValue":0,"maxValue":1,"value":0.25}
//   {"type":"Text","text":"Hello"}
//   {"type":"Image","sprite":"bg","fillAmount":1}    the sprite's name, kept in spriteName
//   {"type":"Toggle","isOn":false}
//   {"type":"InputField","text":""}
//
// A field of the wrong type leaves the component out of the clone, with one error line naming
// the field (TemplateInstantiate.h); unknown fields are ignored. The events of a cloned
// component start without listeners. Main thread only.
namespace Engine {

// Registers the factories of the types above with the template clone (again: the same
// factories, so calling it twice changes nothing). The app calls it once at start, tests before
// they clone.
void RegisterUiTemplateComponents();

}  // namespace Engine
