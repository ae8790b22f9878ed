#pragma once
// A managed object held by the boot layer on behalf of the logic (a handler, a timer's action, a
// routine's iterator): it stays alive and reachable while the holder lives, and gives nothing
// once its domain has gone — a holder that outlives the domain (a hub list that still carries a
// dropped handler) never reaches into it.
//
//   auto handler = std::make_shared<ManagedRef>(delegateObject, domain.life());
//   Engine::ManagedScope scope;
//   if (MonoObject* target = handler->Target()) ...   // nullptr once the domain is gone
//
// Main thread only. Making one and reading its target need the caller's ManagedScope (the
// object is a raw pointer there); dropping one does not.
#include <cstdint>
#include <memory>

struct _MonoObject;  // NOLINT(bugprone-reserved-identifier): Mono's own name

namespace Downloader {

class ManagedRef {
public:
    ManagedRef(_MonoObject* object, std::weak_ptr<const void> domainLife);
    ~ManagedRef();
    ManagedRef(const ManagedRef&) = delete;
    ManagedRef& operator=(const ManagedRef&) = delete;

    // The object, or nullptr once its domain has gone.
    _MonoObject* Target() const;
    const std::weak_ptr<const void>& domainLife() const { return _domainLife; }

private:
    uint32_t _handle = 0;
    std::weak_ptr<const void> _domainLife;
};

}  // namespace Downloader
