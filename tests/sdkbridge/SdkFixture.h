#pragma once
// The SDK dispatcher's tests: SDKMgr on the scene object "SDKMgr" of a fresh runtime, one
// journal that interleaves its log lines, the boot steps raised and the callbacks forwarded, and
// a text of its whole state, so that a test can say "nothing changed" in one comparison.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "boot/ActionMain.h"
#include "boot/EnumText.h"
#include "boot/PlatformDefine.h"
#include "boot/SdkPFAction.h"
#include "engine/core/Json.h"
#include "engine/core/Log.h"
#include "engine/scene/GameObject.h"
#include "sdkbridge/SDKMgr.h"
#include "tests/support/TestRuntime.h"

namespace Testing {

// Every log line, as "info: ..." / "error: ...", into a journal shared with the hub watchers.
class JournalSink final : public Engine::LogSink {
public:
    explicit JournalSink(std::vector<std::string>& journal, std::mutex& mutex)
        : _journal(journal), _mutex(mutex) {}
    void Write(Engine::LogLevel level, std::string_view text) override {
        std::lock_guard lock(_mutex);
        _journal.push_back(std::string(Engine::ToText(level)) + ": " + std::string(text));
    }

private:
    std::vector<std::string>& _journal;
    std::mutex& _mutex;
};

inline const std::string& Tag() { return Platform::And::PlatformDefine::TAG_AND; }

// The request line of the dispatcher.
inline std::string RequestLine(const std::string& code, const std::string& msg = "") {
    return "info: " + Tag() + " code :" + code + "  , msg: " + msg;
}

// The whole state of a dispatcher as one text.
inline std::string StateOf(const SDKMgr& sdk) {
    const auto* login = sdk.GetSkdLoginInfo();
    return std::string("login:") + (sdk.GetIsSdkLogin() ? "yes" : "no") +
           " record:" + (login ? Engine::Json::WriteRecord(*login) : "none") +
           " tt:" + sdk.GetTtChannelId() + " notify:" + (sdk.GetIsHaveNotifyEnabled() ? "1" : "0") +
           " calendar:" + (sdk.GetIsHaveCalendar() ? "1" : "0") +
           " permissions:" + (sdk.GetIsHavePermissions() ? "1" : "0") +
           " udid:" + sdk.GetDeviceUdid() + " version:" + sdk.GetDeviceClientVersion() +
           " guest:" + sdk.GetGuestFid().value_or("null");
}

// The state of a dispatcher that has seen nothing.
inline std::string FreshState() {
    return "login:no record:none tt: notify:0 calendar:0 permissions:0 udid: version: guest:null";
}

template <class Base>
class SdkFixtureOf : public Base {
public:
    // Watches the hubs and the log; the dispatcher is made by Create, so that a test sees its
    // creation too.
    SdkFixtureOf() {
        using namespace Downloader;
        this->Keep(Platform::And::SdkPFAction::OnSDKCallback.Subscribe(
            HandlerId::Of(this, 1), [this](Platform::And::eSdkCBCode code, const std::string& msg) {
                Note("forward " + ToLogText(code) + " " + msg);
            }));
        this->Keep(ActionMain::OnChangeGameStep.Subscribe(
            HandlerId::Of(this, 2), [this](eGameStep step) { Note("step " + ToLogText(step)); }));
        _sink = Engine::Log::AddSink(std::make_shared<JournalSink>(_journal, _mutex));
    }

    SDKMgr* Create(const std::string& name = "SDKMgr") {
        sdk = this->scene().CreateObject(name)->template AddComponent<SDKMgr>();
        return sdk;
    }

    // Sends `text` to the dispatcher's object as the Android side does, and runs the frame that
    // delivers it.
    void Send(const std::string& text, const std::string& method = "OnJavaCB") {
        this->runtime().messages().Post(sdk->gameObject().name(), method, text);
        this->clock().Frame();
    }

    std::vector<std::string> Journal() {
        std::lock_guard lock(_mutex);
        return _journal;
    }
    void ClearJournal() {
        std::lock_guard lock(_mutex);
        _journal.clear();
    }
    // The journal without the lines `Send` always writes (the callback's own log line).
    std::vector<std::string> JournalWithout(std::string_view fragment) {
        std::vector<std::string> kept;
        for (auto& entry : Journal())
            if (entry.find(fragment) == std::string::npos) kept.push_back(entry);
        return kept;
    }
    size_t Errors() {
        size_t count = 0;
        for (auto& entry : Journal()) count += entry.starts_with("error: ");
        return count;
    }

    SDKMgr* sdk = nullptr;

private:
    void Note(std::string entry) {
        std::lock_guard lock(_mutex);
        _journal.push_back(std::move(entry));
    }
    std::mutex _mutex;
    std::vector<std::string> _journal;
    Engine::Subscription _sink;
};

// Envelopes as the Android side writes them.
inline std::string Envelope(int code, const std::string& msg) {
    Engine::Json::Value envelope = Engine::Json::Value::Object();
    envelope.Add("code", Engine::Json::Value::Number(code));
    envelope.Add("msg", Engine::Json::Value::String(msg));
    return Engine::Json::Write(envelope);
}

inline std::string LoginRecord(const std::string& uid, const std::string& nickName,
                               const std::string& accessToken) {
    Platform::And::SdkLoginInfo login;
    login.productId = "p";
    login.channelId = "c";
    login.accessToken = accessToken;
    login.uid = uid;
    login.nickName = nickName;
    return Engine::Json::WriteRecord(login);
}

}  // namespace Testing
