#pragma once
// A set of routines that different layers register one at a time: registering one routine leaves
// the others as they are, so a layer that comes later adds its own without wiping another's.
#include <functional>
#include <type_traits>
#include <utility>

template <class TSet>
class TRoutineRegistry {
public:
    // An empty routine unregisters that member.
    template <class F>
    void Set(F TSet::*member, std::type_identity_t<F> routine)
    {
        FSet.*member = std::move(routine);
    }
    template <class F>
    bool IsSet(F TSet::*member) const
    {
        return static_cast<bool>(FSet.*member);
    }
    // The routines as registered (members may be empty).
    const TSet& Registered() const { return FSet; }
    // Tests: puts a whole set in place ({} unregisters all).
    void Replace(TSet set) { FSet = std::move(set); }

private:
    TSet FSet;
};
