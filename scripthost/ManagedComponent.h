#pragma once
// The engine side of a managed script component: a managed class deriving from the face's
// Engine.ScriptComponent, attached to a scene object. The engine forwards four callbacks to the
// managed methods of the same role — Awake (when it is added), Start (before its first frame),
// Update (per frame) and OnGUI (the immediate-mode GUI pass) — and no others: no fixed steps, no
// destroy or quit notification reaches managed components. A managed exception in a callback is
// one error line naming the component; the engine goes on.
//
// Messages sent to its object by name (Engine::GameObject::SendMessage, the runtime's message
// queue, the face's GameObject.SendMessage) reach the managed class's instance methods of no
// parameters or of one string by their name, its own and its bases' down to ScriptComponent
// (an override counts once); a message's text is that string, and a method of no parameters
// ignores it.
//
// It belongs to the logic's domain (its owner group): when the domain is dropped it is destroyed
// with the others at the end of the frame and never calls into managed code again. Cloning a
// scene object leaves managed components out. Main thread only.
#include <memory>

#include "engine/scene/Component.h"
#include "scripthost/FaceSelectors.h"
#include "scripthost/ManagedRef.h"

struct _MonoMethod;  // NOLINT(bugprone-reserved-identifier): Mono's own name

namespace Downloader {

class ManagedComponent final : public Engine::Component {
public:
    ManagedComponent(std::unique_ptr<ManagedRef> script, _MonoMethod* dispatch);

    void Awake() override { Forward(FaceCalls::ComponentCallback::Awake); }
    void Start() override { Forward(FaceCalls::ComponentCallback::Start); }
    void Update() override { Forward(FaceCalls::ComponentCallback::Update); }
    void OnGUI() override { Forward(FaceCalls::ComponentCallback::OnGUI); }

    // The managed class's full name.
    std::string TypeName() const override;

    // The managed object, or nullptr once its domain has gone. Inside the caller's ManagedScope.
    _MonoObject* Script() const { return _script->Target(); }

private:
    void Forward(FaceCalls::ComponentCallback callback);
    void ExposeMethods(_MonoObject* script);
    void Receive(_MonoMethod* method, bool takesText, const std::string& text);

    std::unique_ptr<ManagedRef> _script;
    _MonoMethod* _dispatch;
};

}  // namespace Downloader
