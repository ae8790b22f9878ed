#pragma once
// A registration that ends when its Subscription object goes: what the hubs' Subscribe and the
// log's AddSink return. Move-only; Reset() or destruction removes exactly this registration
// (not another one of the same handler), and does nothing when it has already been removed
// (by an Unsubscribe, a cleared event) or when the event or log no longer exists. Keep it as a
// member of the subscriber, so that an early return or a thrown failure cannot leave the
// handler behind:
//
//   _onStep = ActionMain::OnChangeGameStep.Subscribe(this, &Loader::OnStep);
//
// A Subscription is used on the thread its source allows (hubs: the main thread; the log: any).
#include <cstdint>
#include <memory>
#include <utility>

namespace Engine {

// What a Subscription removes itself from.
class SubscriptionSource {
public:
    virtual ~SubscriptionSource() = default;
    virtual void Cancel(uint64_t token) = 0;
};

class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<SubscriptionSource> source, uint64_t token)
        : _source(std::move(source)), _token(token) {}
    Subscription(Subscription&& other) noexcept
        : _source(std::move(other._source)), _token(std::exchange(other._token, 0)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            Reset();
            _source = std::move(other._source);
            _token = std::exchange(other._token, 0);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }

    // Removes the registration now.
    void Reset() {
        if (auto source = std::exchange(_source, {}).lock()) source->Cancel(_token);
        _token = 0;
    }

private:
    std::weak_ptr<SubscriptionSource> _source;
    uint64_t _token = 0;
};

}  // namespace Engine
