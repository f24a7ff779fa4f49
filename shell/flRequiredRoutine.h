#pragma once
// The routines another layer registers at start: the client registers every one and checks them
// before its first window, so one missing here is a programming error, never something to tell a user.
#include <functional>
#include <stdexcept>
#include <string>

// The registered routine, else one that throws std::logic_error naming what was not registered.
template <typename R, typename... A>
std::function<R(A...)> RequiredRoutine(const std::function<R(A...)>& routine, const char* name)
{
    if (routine)
        return routine;
    return [name](A...) -> R { throw std::logic_error(std::string(name) + " is not registered"); };
}
