#pragma once
// The fallback of a routine another layer registers: a program without that layer (a library
// test, a build that leaves it out) still gets a callable member.
#include "services/flNotAvailable.h"

#include <functional>
#include <type_traits>

// The registered routine, else one that says so and answers the empty result (false, null).
template <typename R, typename... A>
std::function<R(A...)> OrNotAvailable(const std::function<R(A...)>& routine)
{
    if (routine)
        return routine;
    return [](A...) -> R {
        ShowNotAvailable();
        if constexpr (!std::is_void_v<R>)
            return R{};
    };
}
