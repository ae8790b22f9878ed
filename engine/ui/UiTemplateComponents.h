#pragma once
// The UI components that scene templates (docs/ArchiveFormat.md) can name, and the fields each
// takes; all fields are optional:
//
//   {"type":"Button","interactable":true}
//   {"type":"Slider","minValue":0,"maxValue":1,"value":0.25,"fillColor":"#40C040",
//    "backColor":"#202020C0"}
//   {"type":"Text","text":"Hello","fontSize":24,"color":"#FFFFFF","align":"center",
//    "font":"fonts/Title.ttf"}                       align: left, center or right; font: in P
//   {"type":"Image","sprite":"bg","fillAmount":1,"color":"#FFFFFF80"}  the sprite's name, kept
//                                                   in spriteName
//   {"type":"Toggle","isOn":false}
//   {"type":"InputField","text":""}
//   {"type":"RectTransform","anchorMin":[0,0],"anchorMax":[1,1],"offsetMin":[0,0],
//    "offsetMax":[0,0]}                              what a node's "rect" becomes
//   {"type":"Canvas","referenceSize":[1280,720]}    what a root's "referenceSize" becomes
//
// Colours are "#RRGGBB" or "#RRGGBBAA" (hexadecimal); sizes and points are arrays of two numbers.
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
