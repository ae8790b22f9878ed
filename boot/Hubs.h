#pragma once
// The event hubs, declared from their table (boot/Hubs.def): each hub a struct of static events
// (see Event.h for the rules every event keeps), raised and subscribed by the boot driver, the
// pipeline stages, the loading screen, the audio manager, the SDK bridge and the downloaded logic.
//
//   ActionMain::OnUpdate.Raise(deltaTime);          // Downloader::ActionMain
//   SdkPFAction::OnHandleSDK.Raise(code, message);  // Platform::And::SdkPFAction
//
// An event's name, in log lines and for the face, is "Hub.Event" ("ActionMain.OnUpdate").
// ForEachHubEvent walks every event in the table's order.
#include <array>
#include <cstddef>
#include <string>
#include <type_traits>

#include "boot/Event.h"
#include "boot/eGameStep.h"
#include "boot/eSdkCBCode.h"
#include "boot/eSdkHandleCode.h"

namespace Downloader::HubTypes {

// The C++ type of each payload token of boot/HubTypes.def.
#define HUB_TYPE(token, cs, letter, ...) using token = __VA_ARGS__;
#include "boot/HubTypes.def"
#undef HUB_TYPE

// The event of a payload written as `void, T1, T2 ...` (each HUB_ARG adds ", T").
template <class Void, class... Args>
struct EventOf {
    static_assert(std::is_void_v<Void>);
    using Type = Event<Args...>;
};

// "Hub" and "Event" as "Hub.Event", made at compile time (the event keeps a pointer to it).
template <size_t H, size_t E>
constexpr std::array<char, H + E> EventName(const char (&hub)[H], const char (&event)[E]) {
    std::array<char, H + E> name{};
    for (size_t i = 0; i + 1 < H; ++i) name[i] = hub[i];
    name[H - 1] = '.';
    for (size_t i = 0; i < E; ++i) name[H + i] = event[i];
    return name;
}

}  // namespace Downloader::HubTypes

#define HUB_ARG(type, name) , ::Downloader::HubTypes::type
#define HUB_CLASS(Namespace, Hub, doc)           \
    namespace Namespace {                        \
    struct Hub {                                 \
    private:                                     \
        static constexpr char HubName_[] = #Hub; \
                                                 \
    public:
// `payload` is a parameter list, "(float)", spliced after the result type.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define HUB_EVENT(Name, payload)                                                                 \
private:                                                                                         \
    static constexpr auto Name##EventName_ = ::Downloader::HubTypes::EventName(HubName_, #Name); \
                                                                                                 \
public:                                                                                          \
    static inline ::Downloader::HubTypes::EventOf<void payload>::Type Name{Name##EventName_.data()};
// clang-format off
// NOLINTEND(bugprone-macro-parentheses)
#define HUB_END() }; }
// clang-format on
#include "boot/Hubs.def"
#undef HUB_END
#undef HUB_EVENT
#undef HUB_CLASS
#undef HUB_ARG

namespace Downloader {

// Calls `visit(event)` with every hub event, in the table's order (the face's hub table, and the
// tests' reset between cases).
template <class Visit>
void ForEachHubEvent(Visit&& visit) {
#define HUB_ARG(type, name)
#define HUB_CLASS(Namespace, HubClass, doc) \
    {                                       \
        using Hub = ::Namespace::HubClass;
#define HUB_EVENT(Name, payload) visit(Hub::Name);
#define HUB_END() }
#include "boot/Hubs.def"
#undef HUB_END
#undef HUB_EVENT
#undef HUB_CLASS
#undef HUB_ARG
}

}  // namespace Downloader
